#pragma once
// The XML document and node the launcher works with (over pugixml).
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

namespace pugi {
class xml_document;
class xml_node_struct;
}  // namespace pugi

namespace plat {

class XmlNode {
 public:
  class ChildIterator;
  class Children;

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
  // The child elements in document order, walked once: a loop over them costs
  // their number, where indexing each one walks from the first.
  Children ChildElements() const;
  // The first direct child element with this tag, or an invalid node.
  XmlNode FindChild(const std::string& tag) const;
  // Appends a child element holding content as text.
  XmlNode NewChild(const std::string& tag, const std::string& content);

 private:
  friend class XmlDocument;
  explicit XmlNode(pugi::xml_node_struct* n) : node_(n) {}
  pugi::xml_node_struct* node_ = nullptr;
};

class XmlNode::ChildIterator {
 public:
  // Yields nodes by value: a forward iterator to the ranges library, an input
  // iterator to older algorithms.
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::input_iterator_tag;
  using value_type = XmlNode;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = XmlNode;

  ChildIterator() = default;
  XmlNode operator*() const { return XmlNode(node_); }
  ChildIterator& operator++();
  ChildIterator operator++(int) {
    ChildIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const ChildIterator&) const = default;

 private:
  friend class XmlNode;
  explicit ChildIterator(pugi::xml_node_struct* n) : node_(n) {}
  pugi::xml_node_struct* node_ = nullptr;  // null past the last element
};

class XmlNode::Children {
 public:
  ChildIterator begin() const { return first_; }
  ChildIterator end() const { return {}; }

 private:
  friend class XmlNode;
  explicit Children(ChildIterator first) : first_(first) {}
  ChildIterator first_;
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
