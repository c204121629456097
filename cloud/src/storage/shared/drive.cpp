#include "storage/shared/drive.h"

#include "transport/http_range.h"
#include "util/encoding.h"
#include "util/text.h"

#include <algorithm>

namespace Cloud {

HttpResponse Drive::call(const HttpRequest &request, const Stop &stop) {
  const auto currentToken = [&] { return token_.get(stop, [&] { return logIn(stop); }); };
  std::string token = currentToken();
  for (bool renewed = false;; renewed = true) {
    HttpRequest authorized = request;
    authorize(authorized, token);
    HttpResponse response = send(std::move(authorized), stop);
    if (succeeded(response)) return response;

    Failure failure = failureOf(response);
    conceal(failure.error.source, token);
    if (renewed || !failure.blamesToken) throw failure.error;
    token_.discard(token);
    const std::string refused = std::exchange(token, currentToken());
    if (token == refused) throw failure.error;
  }
}

Json Drive::get(Url url, const Pairs &query, const Stop &stop) {
  url.addQuery(query);
  return call({"GET", std::move(url), {{"accept", "application/json"}}}, stop).json();
}

std::unique_ptr<ByteStream> Drive::readFrom(const Url &url, ByteRange range, const Stop &stop) {
  return readHttpRange(range, [=, this](const std::string &bytes) {
    return call({"GET", url, {{"range", bytes}}}, stop);
  });
}

void Drive::authorize(HttpRequest &request, const std::string &token) const {
  request.headers["authorization"] = "Bearer " + token;
}

Complaint Drive::complaintIn(const Json &answer) const {
  return {answer["error"]["code"].text(), answer["error"]["message"].text()};
}

Drive::Failure Drive::failureOf(HttpResponse &response) const {
  const auto [code, message] = complaintIn(Json::parse(response.textStart(kMaxFaultSize)).value_or(Json()));
  Failure failure{response.error(code + (code.empty() || message.empty() ? "" : ": ") + message),
                  response.status() == 401};
  const auto known =
      std::ranges::find(faults_, code.empty() ? std::to_string(response.status()) : code, &KnownFault::code);
  if (known == faults_.end()) return failure;
  failure.error.kind = known->kind;
  // A code is only listed as Unexpected when it stands for trouble on the service's side.
  failure.error.temporary |= known->kind == ErrorKind::RateLimited || known->kind == ErrorKind::Unexpected;
  failure.blamesToken |= known->blamesToken;
  return failure;
}

std::string jsonObject(const Pairs &members) {
  std::string body;
  for (const auto &[key, value] : members) body += (body.empty() ? "" : ",") + jsonString(key) + ":" + value;
  return "{" + body + "}";
}

HttpRequest jsonRequest(Url url, const Pairs &members) {
  return {"POST", std::move(url), {{"content-type", "application/json"}}, jsonObject(members)};
}

bool offer(const Json &items, Entry (*entryOf)(const Json &), const EntrySink &sink) {
  if (!items.isArray()) throw Error(ErrorKind::Unexpected, "the answer is not a listing");
  return items.each([&](const Json &item) { return sink(entryOf(item)); });
}

Entry typedEntry(const Json &item) {
  const std::string type = item["type"].text();
  return {item["name"].text(), folderOrFile(type == "dir" || type == "folder", item["size"])};
}

std::string requiredText(const Json &object, const char *key) {
  std::string text = object[key].text();
  if (text.empty()) throw Error(ErrorKind::Unexpected, std::string("the answer has no ") + key);
  return text;
}

} // namespace Cloud
