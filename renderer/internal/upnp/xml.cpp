#include "upnp/xml.h"

#include "common/text.h"

#include <expat.h>
#include <memory>

namespace Renda::upnp {
namespace {

constexpr size_t kDeepestNesting = 256;

struct TextSearch {
  XML_Parser parser;
  std::string_view tag;
  size_t depth = 0;
  /// 0 until the element is found.
  size_t elementDepth = 0;
  std::string text;
  bool complete = false;

  static void onStart(void *self, const char *qualifiedName, const char **) {
    auto &search = *static_cast<TextSearch *>(self);
    const std::string_view name = qualifiedName;
    if (++search.depth > kDeepestNesting)
      XML_StopParser(search.parser, XML_FALSE);
    else if (!search.elementDepth && name.substr(name.find(':') + 1) == search.tag)
      search.elementDepth = search.depth;
  }

  static void onEnd(void *self, const char *) {
    auto &search = *static_cast<TextSearch *>(self);
    if (search.depth-- != search.elementDepth) return;
    search.complete = true;
    XML_StopParser(search.parser, XML_FALSE);
  }

  static void onText(void *self, const char *text, int length) {
    auto &search = *static_cast<TextSearch *>(self);
    if (search.depth == search.elementDepth && !search.complete) search.text.append(text, length);
  }
};

std::string_view withoutDeclaration(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const size_t start = body.find_first_not_of(" \t\r\n");
  const size_t end = body.find("?>");
  return end != std::string_view::npos && body.substr(start).starts_with("<?xml") ? body.substr(end + 2) : body;
}

} // namespace

std::string XMLText(std::string_view body, std::string_view tag) {
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!parser) return "";
  TextSearch search{parser.get(), tag};
  XML_SetUserData(parser.get(), &search);
  XML_SetElementHandler(parser.get(), TextSearch::onStart, TextSearch::onEnd);
  XML_SetCharacterDataHandler(parser.get(), TextSearch::onText);
  // Inside a root of our own, the body needs no single root, and a document type is a syntax error.
  const std::string document = std::string("<_>").append(withoutDeclaration(body));
  XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE);
  return search.complete ? std::string(trimSpace(search.text)) : "";
}

std::string escaped(std::string_view text) {
  constexpr std::string_view kSpecial = "&'<>\"";
  constexpr std::string_view kReferences[] = {"&amp;", "&#39;", "&lt;", "&gt;", "&#34;"};
  std::string result;
  for (const char c : text) {
    const size_t index = kSpecial.find(c);
    index == std::string_view::npos ? result += c : result += kReferences[index];
  }
  return result;
}

std::string element(std::string_view name, std::string_view text) {
  return std::string("<").append(name).append(">").append(escaped(text)).append("</").append(name).append(">");
}

} // namespace Renda::upnp
