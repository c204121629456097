// The ".kxsh" file beside a local source, which holds the stream's metadata from an earlier run.
#pragma once

#include "input/source.h"
#include "stream/kxsc_meta.h"

namespace Vesk {

/// Makes `meta` the writer of `stream`. False, with `meta` cleared, when the cache is missing, stale or damaged.
bool loadHeaderCache(KXSC::Meta &meta, const std::string &stream, const Source::LocalFile &source);

/// A cache that cannot be written is no error.
void saveHeaderCache(KXSC::Meta &meta, const Source::LocalFile &source);

} // namespace Vesk
