/*
 * Drives a paged listing from cursor to cursor, with limits on repeats, pages and bytes.
 */
#include "storage/shared/pages.h"

#include "core/error.h"
#include "transport/transfer.h"
#include "util/digest.h"

#include <set>

namespace Cloud {

void followPages(const std::function<std::string(const std::string &)> &visit) {
  // Digests, because the server chooses how long a cursor is.
  std::set<std::string> seen;
  const ByteBudget budget(kMaxListingBytes,
                          "the listing's pages come to more than " + std::to_string(kMaxListingBytes >> 20) + " MiB");
  for (std::string cursor; !(cursor = visit(cursor)).empty();) {
    // For the cursors A, B, A the third throws before its page is visited again.
    if (!seen.insert(digest(Hash::Sha256, cursor)).second)
      throw Error(ErrorKind::Unexpected, "the listing goes round in circles");
    // Every cursor counted here is distinct, so the limit catches a server that keeps inventing
    // new ones.
    if (seen.size() == kMaxPages) throw Error(ErrorKind::Unexpected, "the listing does not end");
  }
}

} // namespace Cloud
