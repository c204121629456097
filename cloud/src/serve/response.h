// Writes to a player's socket. Each call waits until all is out, and is false when the player is gone.
#pragma once

#include "core/service.h"
#include "transport/url.h"

namespace Cloud {

bool sendAll(int socket, std::string_view bytes);

/// `status` is the code and its reason phrase. A head fits into a fresh socket's buffer, so writing it never waits.
bool write_response_head(int socket, std::string_view status, const Pairs &headers);
bool send_empty_status(int socket, std::string_view status);
bool send_range_not_satisfiable(int socket, uint64_t size);
/// 206 for a `partial` answer, otherwise 200.
bool sendFileHead(int socket, ByteRange range, uint64_t size, bool partial);

/// The status that tells a player of a failed stat.
std::string_view statusFor(ErrorKind kind);

} // namespace Cloud
