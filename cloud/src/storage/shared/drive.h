// A personal drive behind a JSON API: its login, its errors and its pages.
#pragma once

#include "storage/shared/oauth.h"
#include "storage/shared/pages.h"

#include <span>

namespace Cloud {

/// What a service says is wrong with a request.
struct Complaint {
  std::string code, message;
};

/// An error code that means more than the HTTP status that comes with it.
struct KnownFault {
  /// For a complaint without one, the status.
  std::string_view code;
  ErrorKind kind;
  /// Logging in again may help, as after a 401.
  bool blamesToken = false;
};

class Drive : public Service {
protected:
  explicit Drive(std::span<const KnownFault> faults = {}) : faults_(faults) {}

  /// Sends the request with the current token, and once more with a new one if that is refused. Throws the service's
  /// error for an answer that is no success.
  HttpResponse call(const HttpRequest &request, const Stop &stop);
  /// The answer to a GET.
  Json get(Url url, const Pairs &query, const Stop &stop);
  /// A range of what a GET of `url` gives.
  std::unique_ptr<ByteStream> readFrom(const Url &url, ByteRange range, const Stop &stop);

  /// Never runs twice at the same time.
  virtual AccessToken logIn(const Stop &stop) = 0;
  virtual void authorize(HttpRequest &request, const std::string &token) const;
  virtual bool succeeded(HttpResponse &response) const { return response.ok(); }
  /// By default from {"error": {"code": ..., "message": ...}}.
  virtual Complaint complaintIn(const Json &answer) const;

  struct Failure {
    Error error;
    bool blamesToken;
  };
  Failure failureOf(HttpResponse &response) const;

private:
  const std::span<const KnownFault> faults_;
  Expiring<std::string> token_;
};

/// The values are JSON texts already.
std::string jsonObject(const Pairs &members);
/// A POST of such an object.
HttpRequest jsonRequest(Url url, const Pairs &members);

/// Hands the items to the sink, as `entryOf` reads them; false once it has had enough.
bool offer(const Json &items, Entry (*entryOf)(const Json &), const EntrySink &sink);

inline Metadata folderOrFile(bool isFolder, const Json &size) {
  return {isFolder, isFolder ? std::nullopt : parseSize(size.text())};
}

/// The commonest form of an item: its "name", its "size", and a "type" that is "dir" or "folder" for a folder.
Entry typedEntry(const Json &item);

/// A text without which an answer is of no use; throws Unexpected when it is empty.
std::string requiredText(const Json &object, const char *key);

inline Error notAFolder() { return {ErrorKind::NotADirectory, "not a folder"}; }
inline Error notAFile() { return {ErrorKind::IsADirectory, "not a file"}; }

} // namespace Cloud
