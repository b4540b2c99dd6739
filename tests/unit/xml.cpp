// Walking an element's children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Xml.h"

namespace {

// walkedTags goes through ChildElements and indexedTags goes through NumChildren and
// GetChildTagByIndex; the test requires both to give the same list.
std::vector<std::string> walkedTags(const plat::XmlNode& node) {
  std::vector<std::string> tags;
  for (plat::XmlNode child : node.ChildElements()) tags.push_back(child.Tag());
  return tags;
}

std::vector<std::string> indexedTags(const plat::XmlNode& node) {
  std::vector<std::string> tags;
  for (int i = 0; i < node.NumChildren(); ++i) tags.push_back(node.GetChildTagByIndex(i));
  return tags;
}

}  // namespace

// Only element children count: the text, the CDATA and a grandchild such as "deep" are skipped. An
// index equal to the count, or -1, gives a false node, and so does GetChild on a default XmlNode.
TEST(Xml, ChildElementsAreTheIndexedChildrenInOrder) {
  struct Case {
    const char* xml;
    std::vector<std::string> tags;
  } cases[] = {
      {"<r/>", {}},
      {"<r>only text</r>", {}},
      {"<r><a/><b>x</b><a/></r>", {"a", "b", "a"}},
      {"<r>lead<a/>mid<![CDATA[c]]><b><deep/></b>tail</r>", {"a", "b"}},
  };
  for (const Case& c : cases) {
    plat::XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(c.xml)) << c.xml;
    plat::XmlNode root = doc.Root();
    EXPECT_EQ(walkedTags(root), c.tags) << c.xml;
    EXPECT_EQ(indexedTags(root), c.tags) << c.xml;
    EXPECT_FALSE(root.GetChild(static_cast<int>(c.tags.size()))) << c.xml;
    EXPECT_FALSE(root.GetChild(-1)) << c.xml;
  }
  EXPECT_TRUE(walkedTags(plat::XmlNode()).empty());
  EXPECT_FALSE(plat::XmlNode().GetChild(0));
}
