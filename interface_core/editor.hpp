// A one-line text field: UTF-8 text with a caret, a selection anchor and a
// byte limit. Every text field of a browser window is one of these.
#pragma once

#include "brimtal_base/characters.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace interface_core::editor {

struct Editor {
    std::string text;       // never holds a character that `insert` drops
    std::size_t caret = 0;  // byte offset, on a character boundary
    std::size_t anchor = 0; // the other end of the selection; the caret when nothing is selected
    std::size_t limit = 0;  // the longest text in bytes

    [[nodiscard]] static Editor with_limit(std::size_t limit_bytes) { return Editor { {}, 0, 0, limit_bytes }; }

    // One character left or right; with `extend` the anchor stays, without
    // it a selection collapses to its start (left) or end (right).
    void left(bool extend);
    void right(bool extend);
    // The caret to a byte position (at most the length, moved back to a
    // character boundary); without `extend` the anchor follows.
    void place(std::size_t position, bool extend);
    // The character after (delete) or before (backspace) the caret, or the
    // selection when there is one.
    void delete_forward();
    void backspace();
    // Replaces the selection with the text, skipping control and invisible
    // characters and stopping at the first character that does not fit.
    void insert(std::string_view inserted);
    // Everything selected: anchor at 0, caret at the end.
    void select_all();
    // The selection as an ordered byte range.
    [[nodiscard]] std::pair<std::size_t, std::size_t> selection() const;
    [[nodiscard]] bool has_selection() const { return caret != anchor; }
    // Replaces the whole text (cut to the limit like typed text) with the caret at its end.
    void set_text(std::string_view replacement);

    friend bool operator==(const Editor&, const Editor&) = default;
};

// Characters an editor never takes: U+0000 to U+001F, U+007F to U+009F and
// the invisible and format characters that text cleaning drops.
using brimtal_base::characters::is_dropped;

} // namespace interface_core::editor
