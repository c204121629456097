#include "util/xml.h"

#include <pugixml.hpp>

namespace Cloud {

Xml Xml::parse(std::string_view text) {
  const auto document = std::make_shared<pugi::xml_document>();
  Xml xml;
  // A name may consist of blanks.
  if (document->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
    xml.node_ = {document, document->internal_object()};
  return xml;
}

Xml Xml::operator[](std::string_view name) const {
  const std::vector<Xml> found = all(name);
  return found.empty() ? Xml() : found.front();
}

std::vector<Xml> Xml::all(std::string_view name) const {
  std::vector<Xml> found;
  for (const pugi::xml_node child : pugi::xml_node(node_.get()).children()) {
    const std::string_view qualified = child.name();
    if (qualified.substr(qualified.find(':') + 1) == name)
      found.emplace_back().node_ = {node_, child.internal_object()};
  }
  return found;
}

std::string Xml::text() const { return pugi::xml_node(node_.get()).text().get(); }

} // namespace Cloud
