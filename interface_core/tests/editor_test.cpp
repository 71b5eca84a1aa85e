#include "interface_core/editor.hpp"

#include <gtest/gtest.h>

namespace interface_core::editor {
namespace editor_test {
namespace {

Editor holding(std::string_view text, std::size_t limit = 2048)
{
    Editor editor = Editor::with_limit(limit);
    editor.set_text(text);
    return editor;
}

TEST(Editor, InsertStopsAtTheFirstCharacterThatDoesNotFit)
{
    Editor editor = holding("x", 2);
    editor.insert("abc");
    EXPECT_EQ(editor.text, "xa");
    EXPECT_EQ(editor.caret, 2u);
    EXPECT_EQ(editor.anchor, 2u);
    // A three-byte character that does not fit ends the insertion even when a
    // shorter one after it would fit.
    Editor euro = holding("ab", 4);
    euro.insert("€c");
    EXPECT_EQ(euro.text, "ab");
}

TEST(Editor, InsertSkipsControlAndInvisibleCharacters)
{
    Editor editor = holding("hello");
    editor.place(1, false);
    editor.place(4, true);
    editor.insert("\t\n\x7F\u0085");
    EXPECT_EQ(editor.text, "ho"); // only the selection went
    EXPECT_EQ(editor.caret, 1u);
    editor.insert("a\u200Bb\u00ADc\U000E0041d\uFEFF");
    EXPECT_EQ(editor.text, "habcdo");
    // Bytes that are not UTF-8 are not taken either.
    editor.insert("\xC0\xFF!");
    EXPECT_EQ(editor.text, "habcd!o");
}

TEST(Editor, DeletingAtTheEdgesChangesNothing)
{
    Editor editor = holding("ab");
    editor.place(0, false);
    editor.backspace();
    EXPECT_EQ(editor.text, "ab");
    editor.place(2, false);
    editor.delete_forward();
    EXPECT_EQ(editor.text, "ab");
    EXPECT_EQ(editor.caret, 2u);
}

TEST(Editor, OneBackspaceRemovesAWholeCharacter)
{
    Editor editor = holding("a€");
    ASSERT_EQ(editor.caret, 4u);
    editor.backspace();
    EXPECT_EQ(editor.text, "a");
    EXPECT_EQ(editor.caret, 1u);
    editor.set_text("€b");
    editor.place(0, false);
    editor.delete_forward();
    EXPECT_EQ(editor.text, "b");
}

TEST(Editor, MovingAndSelecting)
{
    Editor editor = holding("a€b"); // bytes: a, 3 for €, b
    editor.left(false);
    EXPECT_EQ(editor.caret, 4u);
    editor.left(true);
    EXPECT_EQ(editor.selection(), (std::pair<std::size_t, std::size_t> { 1, 4 }));
    editor.right(false); // collapses to the end
    EXPECT_EQ(editor.caret, 4u);
    EXPECT_EQ(editor.anchor, 4u);
    editor.left(true);
    editor.left(false); // collapses to the start
    EXPECT_EQ(editor.caret, 1u);
    EXPECT_EQ(editor.anchor, 1u);
    editor.right(false);
    editor.right(false);
    editor.right(false); // the end stays the end
    EXPECT_EQ(editor.caret, 5u);
    editor.place(3, false); // inside the euro sign: back to its start
    EXPECT_EQ(editor.caret, 1u);
    editor.place(99, true);
    EXPECT_EQ(editor.selection(), (std::pair<std::size_t, std::size_t> { 1, 5 }));
    editor.backspace();
    EXPECT_EQ(editor.text, "a");
    editor.left(false);
    editor.left(false); // 0 stays 0
    EXPECT_EQ(editor.caret, 0u);
    editor.select_all();
    EXPECT_EQ(editor.selection(), (std::pair<std::size_t, std::size_t> { 0, 1 }));
}

TEST(Editor, DroppedCharacters)
{
    for (char32_t c : { U'\0', U'\x1F', U'\x7F', U'\x9F', U'\u00AD', U'\u200B', U'\u200F', U'\u2066', U'\uFE0F',
             U'\U000E0001', U'\U000E0FFF' })
        EXPECT_TRUE(is_dropped(c)) << std::hex << static_cast<std::uint32_t>(c);
    for (char32_t c : { U' ', U'~', U'\u00A0', U'\u00E9', U'\u0301', U'\u2010', U'\U0001F600', U'\U000E1000' })
        EXPECT_FALSE(is_dropped(c)) << std::hex << static_cast<std::uint32_t>(c);
}

} // namespace

} // namespace editor_test
} // namespace interface_core::editor
