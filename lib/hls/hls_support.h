// Low-latency HLS playlists (RFC 8216), composed from a stream's metadata. Lines end in CR LF.
#pragma once

#include "hls/live_edge.h"
#include "hls/master_playlist.h"
#include "hls/media_playlist.h"
