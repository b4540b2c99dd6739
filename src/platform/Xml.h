#pragma once
// The XML document and node the launcher works with (over pugixml).
#include <filesystem>
#include <memory>
#include <string>

namespace pugi {
class xml_document;
class xml_node_struct;
}  // namespace pugi

namespace plat {

class XmlNode {
 public:
  XmlNode() = default;
  bool valid() const { return node_ != nullptr; }
  explicit operator bool() const { return valid(); }

  std::string Tag() const;
  // The element's own text: its text and CDATA pieces in order, empty if none.
  std::string Content() const;
  void SetTag(const std::string& tag);
  // Number of child elements.
  int NumChildren() const;
  // The i-th child element (from 0), or an invalid node.
  XmlNode GetChild(int i) const;
  std::string GetChildTagByIndex(int i) const;
  std::string GetChildContentByIndex(int i) const;
  // The first direct child element with this tag, or an invalid node.
  XmlNode FindChild(const std::string& tag) const;
  // Appends a child element holding content as text.
  XmlNode NewChild(const std::string& tag, const std::string& content);

 private:
  friend class XmlDocument;
  explicit XmlNode(pugi::xml_node_struct* n) : node_(n) {}
  pugi::xml_node_struct* node_ = nullptr;
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;

  bool LoadXmlFile(const std::filesystem::path& path);
  bool LoadXml(const std::string& text);
  // The root element; an empty document gets one when first asked.
  XmlNode Root();
  // The document as text with an XML declaration.
  std::string GetXml() const;

 private:
  std::unique_ptr<pugi::xml_document> doc_;
};

}  // namespace plat
