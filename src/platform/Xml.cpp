#include "platform/Xml.h"

#include <pugixml.hpp>

#include <iterator>
#include <sstream>

namespace plat {
namespace {
pugi::xml_node wrap(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

// A value of blanks alone is a value; blanks between elements stay layout.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// The first element from n on among n and its following siblings.
pugi::xml_node elementFrom(pugi::xml_node n) {
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}
}  // namespace

std::string XmlNode::Tag() const { return node_ ? wrap(node_).name() : ""; }

std::string XmlNode::Content() const {
  std::string text;
  if (!node_) return text;
  // A comment or an element splits the text into pieces; the content is all of them.
  for (pugi::xml_node c = wrap(node_).first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  }
  return text;
}

void XmlNode::SetTag(const std::string& tag) {
  if (node_) wrap(node_).set_name(tag.c_str());
}

int XmlNode::NumChildren() const {
  Children children = ChildElements();
  return static_cast<int>(std::distance(children.begin(), children.end()));
}

XmlNode XmlNode::GetChild(int i) const {
  if (i < 0) return {};
  for (XmlNode c : ChildElements()) {
    if (i-- == 0) return c;
  }
  return {};
}

std::string XmlNode::GetChildTagByIndex(int i) const { return GetChild(i).Tag(); }

std::string XmlNode::GetChildContentByIndex(int i) const { return GetChild(i).Content(); }

XmlNode::Children XmlNode::ChildElements() const {
  if (!node_) return Children(ChildIterator());
  return Children(ChildIterator(elementFrom(wrap(node_).first_child()).internal_object()));
}

static_assert(std::forward_iterator<XmlNode::ChildIterator>);

XmlNode::ChildIterator& XmlNode::ChildIterator::operator++() {
  if (node_) node_ = elementFrom(wrap(node_).next_sibling()).internal_object();
  return *this;
}

XmlNode XmlNode::FindChild(const std::string& tag) const {
  if (!node_) return {};
  return XmlNode(wrap(node_).child(tag.c_str()).internal_object());
}

XmlNode XmlNode::NewChild(const std::string& tag, const std::string& content) {
  if (!node_) return {};
  pugi::xml_node c = wrap(node_).append_child(tag.c_str());
  if (!content.empty()) c.text().set(content.c_str());
  return XmlNode(c.internal_object());
}

XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

bool XmlDocument::LoadXmlFile(const std::filesystem::path& path) {
  doc_->reset();
  // A folder opens like a file but has no size: the parser would ask for an
  // absurd buffer.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  pugi::xml_parse_result r = doc_->load_file(path.c_str(), kParseOptions, pugi::encoding_auto);
  if (!r || !doc_->document_element()) {
    doc_->reset();
    return false;
  }
  return true;
}

bool XmlDocument::LoadXml(const std::string& text) {
  doc_->reset();
  pugi::xml_parse_result r = doc_->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_auto);
  if (!r || !doc_->document_element()) {
    doc_->reset();
    return false;
  }
  return true;
}

XmlNode XmlDocument::Root() {
  pugi::xml_node root = doc_->document_element();
  if (!root) root = doc_->append_child("root");
  return XmlNode(root.internal_object());
}

std::string XmlDocument::GetXml() const {
  std::ostringstream out;
  doc_->save(out, "  ", pugi::format_default | pugi::format_write_bom * 0, pugi::encoding_utf8);
  std::string xml = out.str();
  // A reader turns a carriage return in text into a line feed; only as a
  // character reference does it read back as written. Inside CDATA it cannot
  // be kept either way.
  bool cdata = doc_->find_node([](pugi::xml_node n) { return n.type() == pugi::node_cdata; });
  if (cdata || xml.find('\r') == std::string::npos) return xml;
  std::string escaped;
  escaped.reserve(xml.size() + 16);
  for (char c : xml) {
    if (c == '\r') {
      escaped += "&#13;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace plat
