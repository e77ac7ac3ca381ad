/*
 * Checks the parser for operator definition texts. One sample text exercises the accepted syntax
 * and its defaults field by field, and a table of short faulty texts pins the messages of the
 * errors. The parser takes the text and a display name, which it puts before the line number in
 * its messages, so these tests need no file on disk.
 */
#include "host/src/op_definition.h"

#include <gtest/gtest.h>

namespace zrhost {
namespace {

// In this raw string the backslashes reach the parser as they stand, and unescaping \" is the
// parser's work. The text must not contain a closing parenthesis directly followed by a quote,
// which would end the literal.
const char* kTwoOperators = R"(# two operators of one library
library ZR_Test
operator ZR_TestOp
  kind Motion
  suffix TestOp
  icon applied
  value string ZRP_FILENAME "out/a b"
  value float SPEED 1.5 curve
  value color TINT 0.1 0.2 0.3
  value int COUNT
  dialog
    item 1 button
    item 2 button
    item 10 int 7 bind COUNT label count
    item 11 float -0.25 disabled
    item 12 state 1 hidden
    item 13 text "a \"q\"" bind ZRP_FILENAME
    item 14 pulldown 3 2 disabled label mode-3 hidden
    item 15 textlist multiple
    item 16 color 1 0.5 0 0.25 bind TINT
  end
  popup "Files" setup FilesSetup
    item 1 button
    item 21 text
  end
end
operator ZR_Tool
  lifetime dialog
  icon none
end
)";

TEST(OperatorDefinitions, ParsesEveryField) {
    const std::vector<OperatorDef> ops = parseDefinitions(kTwoOperators, "t.def");
    ASSERT_EQ(ops.size(), 2u);
    const OperatorDef& a = ops[0];
    EXPECT_EQ(a.name, "ZR_TestOp");
    EXPECT_EQ(a.kind, "Motion");
    EXPECT_EQ(a.library, "ZR_Test");
    EXPECT_EQ(a.suffix, "TestOp");
    EXPECT_EQ(a.icon, IconPolicy::Applied);
    // The first operator gives no lifetime, so this is the default; the second one sets it.
    EXPECT_EQ(a.lifetime, Lifetime::Scene);
    ASSERT_EQ(a.values.size(), 4u);
    EXPECT_EQ(a.values[0].value.text, "out/a b");
    EXPECT_FLOAT_EQ(a.values[1].value.f, 1.5f);
    EXPECT_TRUE(a.values[1].curveAtCreation);
    EXPECT_FALSE(a.values[0].curveAtCreation);
    EXPECT_FLOAT_EQ(a.values[2].value.colour.b, 0.3f);
    // TINT gives three components, so alpha falls back to 1. Item 16 gives a fourth and keeps
    // 0.25.
    EXPECT_FLOAT_EQ(a.values[2].value.colour.a, 1.0f);
    EXPECT_EQ(a.values[3].value.type, ValueType::Int);

    ASSERT_TRUE(a.hasMainDialog);
    // Item numbers have gaps, so the size counts the items, while item(10) finds one by its number
    // and not by its position.
    ASSERT_EQ(a.mainDialog.items.size(), 9u);
    const ItemDef* i10 = a.mainDialog.item(10);
    ASSERT_NE(i10, nullptr);
    EXPECT_EQ(i10->kind, ItemKind::Int);
    EXPECT_EQ(i10->intValue, 7);
    EXPECT_EQ(i10->binding, "COUNT");
    EXPECT_EQ(i10->label, "count");
    EXPECT_EQ(a.mainDialog.item("count"), i10);
    EXPECT_EQ(a.mainDialog.item("mode-3"), a.mainDialog.item(14));
    // Lookup by text goes through the label only: COUNT is the value this item is bound to, not
    // its label.
    EXPECT_EQ(a.mainDialog.item("COUNT"), nullptr);
    EXPECT_FALSE(a.mainDialog.item(11)->enabled);
    // Disabled and hidden are separate flags. Item 11 is only disabled, item 12 only hidden, and
    // item 14 both.
    EXPECT_TRUE(a.mainDialog.item(11)->visible);
    EXPECT_FLOAT_EQ(a.mainDialog.item(11)->floatValue, -0.25f);
    EXPECT_FALSE(a.mainDialog.item(12)->visible);
    EXPECT_EQ(a.mainDialog.item(12)->state, 1);
    EXPECT_EQ(a.mainDialog.item(13)->text, "a \"q\"");
    const ItemDef* i14 = a.mainDialog.item(14);
    // Three entries with selection 2 is the last valid choice, as selections count from 0. The
    // fault table has the matching case, where selection 2 of 2 entries is refused.
    EXPECT_EQ(i14->entries, 3);
    EXPECT_EQ(i14->selected, 2);
    EXPECT_FALSE(i14->enabled);
    EXPECT_FALSE(i14->visible);
    EXPECT_EQ(a.mainDialog.item(15)->selectionMode, SAA_TEXTLIST_MULTIPLE);
    EXPECT_FLOAT_EQ(a.mainDialog.item(16)->colour.a, 0.25f);

    ASSERT_EQ(a.popups.count("Files"), 1u);
    EXPECT_EQ(a.popups.at("Files").setupExport, "FilesSetup");
    EXPECT_EQ(a.popups.at("Files").items.size(), 2u);

    const OperatorDef& b = ops[1];
    EXPECT_EQ(b.suffix, "ZR_Tool");  // the operator name when no suffix is given
    EXPECT_EQ(b.kind, "Actor");
    EXPECT_EQ(b.lifetime, Lifetime::Dialog);
    EXPECT_EQ(b.icon, IconPolicy::None);
    EXPECT_FALSE(b.hasMainDialog);
}

TEST(OperatorDefinitions, FaultsNameTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"operator X\nend\n", "t.def:1: operator before any \"library\" line"},
        {"library L\noperator X\n  kind Thing\nend\n", "t.def:3: kind is Actor"},
        {"library L\noperator X\n  dialog\n    item 1 slider\n  end\nend\n",
         "t.def:4: unknown item kind \"slider\""},
        {"library L\noperator X\n  dialog\n    item 3 int 1x\n  end\nend\n",
         "t.def:4: bad whole number \"1x\""},
        {"library L\noperator X\n  dialog\n    item 3 pulldown 2 2\n  end\nend\n",
         "t.def:4: pulldown selection 2 out of range"},
        {"library L\noperator X\n  dialog\n    item 3 int\n    item 3 float\n  end\nend\n",
         "t.def:5: item 3 defined twice"},
        {"library L\noperator X\n  value float V nan\nend\n", "t.def:3: bad number \"nan\""},
        {"library L\noperator X\n  dialog\n    item 3 text \"open\n  end\nend\n",
         "t.def:4: unterminated quote"},
        {"library L\noperator X\n  kind Actor\n", "t.def:4: operator \"X\" lacks its \"end\""},
        {"library L\noperator X\nend\noperator X\nend\n", "t.def:4: operator \"X\" defined twice"},
        {"library L\noperator X\n  dialog\n    item 3 int label a\n    item 4 int label a\n  "
         "end\nend\n",
         "t.def:5: label \"a\" given twice in one dialog"},
        {"library L\noperator X\n  dialog\n    item 3 int label 12\n  end\nend\n",
         "t.def:4: a label starts with a letter, not \"12\""},
        {"library L\noperator X\n  dialog\n    item 3 int label\n  end\nend\n",
         "t.def:4: \"label\" needs a name"},
        {"library L\noperator X\n  dialog\n    item 4 int bind NOPE\n  end\nend\n",
         "undeclared value \"NOPE\""},
        {"library L\noperator X\n  popup \"SAA_Dialog_InProgress\"\n  end\nend\n",
         "t.def:3: \"SAA_Dialog_InProgress\" is the host's own dialog"},
        {"library L\noperator X\n  dialog\n    item 5 button bind V\n  end\n  value int V\nend\n",
         "t.def:4: a button item cannot be bound"},
    };
    for (const Case& c : cases) {
        try {
            parseDefinitions(c.text, "t.def");
            // Reached only if the parser did not throw. It records a failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const DefinitionError& e) {
            // Looks for the wanted text anywhere in the message, so extra words around it do no
            // harm.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "got: " << e.what() << "\nwanted: " << c.message;
        }
    }
}

TEST(OperatorDefinitions, MissingFileIsAnError) {
    // An unreadable file raises the same exception type as a faulty text, so a caller can handle
    // both in one place.
    EXPECT_THROW(readDefinitionFile("/nonexistent/zr.def"), DefinitionError);
}

}  // namespace
}  // namespace zrhost
