// Placeholders found whatever their letter case, and the whole text of an
// XML element.
#include <gtest/gtest.h>

#include "platform/Xml.h"
#include "support/Support.h"
#include "text/LocalizedStrings.h"

// Only the first match is replaced, whatever its letter case. In "{Name} e {name}" the earlier
// "{Name}" becomes "a.jar" and the later "{name}" stays as it is. A different word such as
// "{nome}" leaves the text unchanged.
TEST(TextReading, PlaceholderFirstOccurrenceIgnoringCase) {
  struct Case {
    const char* text;
    const char* placeholder;
    const char* filled;
  } cases[] = {
      {"Download: {NAME} ({partial})", "{name}", "Download: a.jar ({partial})"},
      {"{Name} e {name}", "{name}", "a.jar e {name}"},
      {"{name}", "{NaMe}", "a.jar"},
      {"{nome}", "{name}", "{nome}"},
  };
  for (const Case& c : cases) EXPECT_EQ(fillPlaceholder(c.text, c.placeholder, "a.jar"), c.filled) << c.text;
}

// Content is expected to join every text and CDATA piece, skipping comments and child elements, so
// "1<!--c-->2" gives "12" and "x<i/>y" gives "xy" with one child. Blanks alone count as text, but
// layout between child elements does not.
TEST(TextReading, ElementTextIsAllItsTextPieces) {
  struct Case {
    const char* xml;
    const char* content;
    int children;
  } cases[] = {
      {"<r><e>1<!--c-->2</e></r>", "12", 0},
      {"<r><e><![CDATA[a<b]]>c<![CDATA[d]]></e></r>", "a<bcd", 0},
      {"<r><e>x<i/>y</e></r>", "xy", 1},
      {"<r><e>   </e></r>", "   ", 0},  // blanks alone are a value
      {"<r><e>\n</e></r>", "\n", 0},
      {"<r><e> a </e></r>", " a ", 0},
      {"<r><e>\n  <f>1</f>\n  <f>2</f>\n</e></r>", "", 2},  // layout between elements is not text
  };
  for (const Case& c : cases) {
    plat::XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(c.xml)) << c.xml;
    plat::XmlNode e = doc.Root().FindChild("e");
    EXPECT_EQ(e.Content(), c.content) << c.xml;
    EXPECT_EQ(e.NumChildren(), c.children) << c.xml;
    // The root is checked too: parsing must add no text children next to "e".
    EXPECT_EQ(doc.Root().NumChildren(), 1) << c.xml;
  }
}

// The same rule through a file: the single blank inside build is kept, while the newlines and
// indentation around it add no children to the root.
TEST(TextReading, AFileKeepsBlanksAloneToo) {
  test::TempDir tmp;
  test::writeFile(tmp.path() / "build.xml", "<r>\n  <build> </build>\n</r>\n");
  plat::XmlDocument doc;
  ASSERT_TRUE(doc.LoadXmlFile(tmp.path() / "build.xml"));
  EXPECT_EQ(doc.Root().FindChild("build").Content(), " ");
  EXPECT_EQ(doc.Root().NumChildren(), 1);
}
