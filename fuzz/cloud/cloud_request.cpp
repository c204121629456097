// The range server's request parser: the result is the same however the bytes arrive, and a range lies in the file.
#include "serve/request.h"
#include "util/text.h"

#include <cstdlib>

using namespace Cloud;

namespace {

std::optional<Request> parseInPieces(std::string_view bytes, size_t pieceSize) {
  RequestParser parser;
  for (size_t at = 0; at < bytes.size(); at += pieceSize) parser.feed(bytes.substr(at, pieceSize));
  return parser.feed({}) == RequestParser::State::Complete ? std::optional(parser.request()) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  const auto request = parseInPieces(bytes, size);
  if (request != parseInPieces(bytes, 3) || (request && !isUtf8(request->path))) std::abort();
  for (const uint64_t fileSize : {uint64_t{0}, uint64_t{1000}, UINT64_MAX}) {
    const auto range = request && request->range ? request->range->within(fileSize) : std::nullopt;
    if (range && (range->length == 0 || range->offset >= fileSize || range->last() >= fileSize)) std::abort();
  }
  return 0;
}
