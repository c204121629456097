// What the three connector libraries export. Everything else in them is hidden, so the code that two of them share
// cannot collide in one process.
//
// Each main runs on the calling thread until its connector ends or is stopped (base/threads.h). It returns 0 after a
// clean end, -1 after printing its capabilities for "--json", and 1 after a failure, whose reason is then in the
// thread's `Util::exitReason`.
#pragma once

#include "base/json.h"

#include <set>

namespace KXSC {
class Meta;
}

#pragma GCC visibility push(default)

extern "C" {
/// libvesk_source: serves an MP4 or MOV file as a stream, for example "VeskInMP4 -s NAME SOURCE".
int vesk_input_main(int argc, char **argv);
/// libvesk_webout: the HTTP front, for example "VeskOutHTTP --noinput --port 8080". Register it as "HTTP".
int vesk_output_http_main(int argc, char **argv);
/// libvesk_hlsout: serves a connection that the front has handed over. Register it as "HLS".
int vesk_output_hls_main(int argc, char **argv);
}

namespace Vesk {

/// What a host publishes under "connectors" in the capabilities page.
JSON::Value httpCapabilities();
JSON::Value hlsCapabilities();

/// The tracks that the HLS connector lists unasked for a client that none of its exceptions names, as most players are.
/// Others go only to a client that asks for them.
std::set<size_t> hlsOfferedTracks(const KXSC::Meta &meta);

} // namespace Vesk

#pragma GCC visibility pop
