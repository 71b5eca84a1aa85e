/*
 * Follows a page's enhancement triplets and checks both the decisions and the results. The first
 * tests feed walk_transition single pairs of state and event and compare the next state and
 * action, with no page involved. The others build a page from a list of triplets, often with an
 * object page in the store and a link to it, and run the walk. A page walk gives a row mask and
 * the row and screen colours; a row walk gives the writes and adaptive spans of one row. Local
 * pointers are positions in the triplet list, so adding a triplet before an object means changing
 * its pointers.
 */
#include "brimtal_core/enhance/machine.hpp"
#include "brimtal_core/enhance/walk.hpp"
#include "enhance_fixture.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace enhance_walk_test {

namespace {

using namespace brimtal_core;
using namespace brimtal_core::testing;
using enhance::CharacterKind;
using enhance::CharacterWrite;
using enhance::machine::EventKind;
using enhance::machine::MachineState;
using enhance::machine::WalkEvent;
using enhance::machine::WalkState;
using enhance::machine::walk_transition;
using enhance::machine::name;
namespace action = enhance::machine::action;

constexpr ObjectType ACTIVE = ObjectType::Active;
constexpr ObjectType ADAPTIVE = ObjectType::Adaptive;
constexpr ObjectType PASSIVE = ObjectType::Passive;
// Sources of an invocation: LOCAL goes with a position in the page's own triplets, GPOP with a
// pointer into the linked object page.
constexpr std::uint8_t LOCAL = 1;
constexpr std::uint8_t GPOP = 3;

template<typename A>
bool is(const enhance::machine::WalkAction& a)
{
    return std::holds_alternative<A>(a);
}

// ---- The state table --------------------------------------------------------

TEST(WalkTransition, FollowsTheTableRowByRow)
{
    const MachineState start { WalkState::Start };
    const MachineState walking { WalkState::Walking };
    // The offsets let a transition that drops the modifier be told from one that passes it on,
    // though this table compares states and action names; the next test checks the offsets.
    const MachineState pending { WalkState::ModifierPending, { 2, 3 } };
    const MachineState returning { WalkState::Returning };
    const MachineState placing { WalkState::PlacingDefaultObjects };
    const auto ev = [](EventKind k) { return WalkEvent::of(k); };
    // The state table works on a triplet's decoded function, so the raw address, mode and data are
    // turned into one first.
    const auto trip = [](Triplet t) { return WalkEvent::triplet(t.function()); };

    struct Case {
        MachineState from;
        WalkEvent event;
        WalkState to;
        std::string_view action;
    };
    // Raw triplets are address, mode and data. Addresses up to 39 name columns and those from 40
    // name rows, so the address helps to choose the function: mode 0x07 moves to the header row
    // with address 63 and does nothing with 50. A pending modifier lasts for one event: an
    // invocation uses it, while another triplet, a damaged one or the end of the data takes the
    // machine out of that state without it.
    const std::vector<Case> cases {
        { start, ev(EventKind::BeginsWithDisplayTriplet), WalkState::Walking, "begin the local enhancement data" },
        { start, ev(EventKind::BeginsWithoutDisplayTriplet), WalkState::PlacingDefaultObjects, "none" },
        { walking, ev(EventKind::DamagedTriplet), WalkState::Walking, "skip the damaged triplet" },
        { pending, ev(EventKind::DamagedTriplet), WalkState::Walking, "skip the damaged triplet" },
        { walking, ev(EventKind::EndOfData), WalkState::Returning, "end the source" },
        { pending, ev(EventKind::EndOfData), WalkState::Returning, "end the source" },
        { walking, trip(tri::full_screen_colour(4)), WalkState::Walking, "screen colour" },
        { walking, trip(tri::full_row_colour(3, 4)), WalkState::Walking, "move to the row; row colour" },
        { walking, trip(tri::set_active_position(3, 4)), WalkState::Walking, "set the active position" },
        { walking, trip({ 63, 0x07, 2 }), WalkState::Walking, "move to the row; row colour" },
        { walking, trip({ 50, 0x07, 2 }), WalkState::Walking, "none" },
        { walking, trip(tri::origin_modifier(1, 2)), WalkState::ModifierPending, "none" },
        { walking, trip(tri::invoke(ACTIVE, GPOP, 5)), WalkState::Walking, "invoke the object" },
        { pending, trip(tri::invoke(ACTIVE, GPOP, 5)), WalkState::Walking, "invoke the object" },
        { pending, trip(tri::foreground(3, 1)), WalkState::Walking, "set the column; place the character or attribute" },
        { pending, trip(tri::set_active_position(3, 4)), WalkState::Walking, "set the active position" },
        { walking, trip(tri::define(ACTIVE)), WalkState::Returning, "end the source" },
        { walking, trip(tri::terminate()), WalkState::Returning, "end the source" },
        { walking, trip(tri::g0(3, 'A')), WalkState::Walking, "set the column; place the character or attribute" },
        { walking, trip(tri::flash(3, 1, 4)), WalkState::Walking, "set the column; place the character or attribute" },
        { walking, trip({ 3, 0x0D, 1 }), WalkState::Walking, "set the column; place the character or attribute" },
        { walking, trip({ 45, 0x08, 1 }), WalkState::Walking, "none" },       // PDC row
        { walking, trip({ 45, 0x1E, 1 }), WalkState::Walking, "none" },       // reserved row
        { walking, trip({ 3, 0x06, 1 }), WalkState::Walking, "none" },        // PDC column
        { walking, trip({ 3, 0x05, 1 }), WalkState::Walking, "none" },        // reserved column
        { returning, ev(EventKind::ObjectEnded), WalkState::Walking, "pop the walk record" },
        { returning, ev(EventKind::DefaultObjectEnded), WalkState::PlacingDefaultObjects,
          "active position to row 0, column 0" },
        { returning, ev(EventKind::LocalDataEnded), WalkState::Finished, "none" },
        { placing, ev(EventKind::NextDefaultObjectFound), WalkState::Walking, "start the default object" },
        { placing, ev(EventKind::NoMoreDefaultObjects), WalkState::Finished, "none" },
        // Pairs the table does not list leave the state alone.
        { start, ev(EventKind::EndOfData), WalkState::Start, "none" },
        { returning, trip(tri::g0(3, 'A')), WalkState::Returning, "none" },
        { placing, ev(EventKind::ObjectEnded), WalkState::PlacingDefaultObjects, "none" },
        { MachineState { WalkState::Finished }, ev(EventKind::BeginsWithDisplayTriplet), WalkState::Finished, "none" },
    };
    for (const Case& c : cases) {
        const auto t = walk_transition(c.from, c.event);
        EXPECT_EQ(t.next.state, c.to) << name(c.from.state) << " " << static_cast<int>(c.event.kind);
        // Actions are alternatives of a variant, some with data; comparing names checks which one
        // was chosen and leaves its data to the tests below.
        EXPECT_EQ(name(t.action), c.action) << name(c.from.state) << " " << static_cast<int>(c.event.kind);
    }
}

TEST(WalkTransition, CarriesTheModifierToTheInvocationOnly)
{
    const auto pending = walk_transition({ WalkState::Walking }, WalkEvent::triplet(tri::origin_modifier(2, 5).function()));
    // The state is asserted before the rest because the later steps start from it.
    ASSERT_EQ(pending.next.state, WalkState::ModifierPending);
    EXPECT_EQ(pending.next.modifier, (enhance::machine::Offsets { 2, 5 }));

    const auto invoked = walk_transition(pending.next, WalkEvent::triplet(tri::invoke(ACTIVE, GPOP, 7).function()));
    ASSERT_TRUE(is<action::InvokeObject>(invoked.action));
    EXPECT_EQ(std::get<action::InvokeObject>(invoked.action).modifier, (enhance::machine::Offsets { 2, 5 }));
    EXPECT_EQ(std::get<action::InvokeObject>(invoked.action).invocation.pointer, 7);

    const auto plain = walk_transition({ WalkState::Walking }, WalkEvent::triplet(tri::invoke(ACTIVE, GPOP, 7).function()));
    // An invocation without a modifier before it carries zero offsets, so the walker can add them
    // in either case.
    EXPECT_EQ(std::get<action::InvokeObject>(plain.action).modifier, (enhance::machine::Offsets {}));

    const auto dropped = walk_transition(pending.next, WalkEvent::triplet(tri::foreground(3, 1).function()));
    // Equality with a fresh state also covers the offsets: if 2 and 5 stayed behind, a later
    // comparison of states or an invocation could pick them up.
    EXPECT_EQ(dropped.next, (MachineState { WalkState::Walking }));
}

TEST(WalkTransition, RowAddressFortyIsRow24)
{
    // Built from raw numbers to test the address itself. Other row addresses give the row as
    // address minus 40, so 43 is row 3; 40 would give 0, but stands for row 24. The data, 7, is
    // the column.
    const auto t = walk_transition({ WalkState::Walking }, WalkEvent::triplet(Triplet { 40, 0x04, 7 }.function()));
    EXPECT_EQ(std::get<action::SetActivePosition>(t.action).row, 24);
    EXPECT_EQ(std::get<action::SetActivePosition>(t.action).column, 7);
}

// ---- The walk ---------------------------------------------------------------

// A GPOP whose object 0 writes `code` at row 2, column 3 of its origin.
void add_default_gpop(WalkFixture& f, std::uint8_t code)
{
    // The objects have to be in the builder before store_in writes the page to the store.
    ObjectPageBuilder gpop;
    gpop.objects.push_back({ ACTIVE, { tri::set_active_position(2, 0), tri::g0(3, code) } });
    gpop.store_in(f.store.store);
    f.links.gpop = objects::links::ObjectPage { gpop.magazine, gpop.page_byte };
    // Reads the GPOP link set just above, so the two assignments cannot change places.
    f.links.default_objects[0] = objects::links::DefaultObject {
        .reference = ObjectPageBuilder::pointer_of(0), .page = *f.links.gpop, .source = GPOP, .type = ACTIVE };
}

TEST(Walk, WithoutDisplayTripletsTheDefaultObjectsArePlaced)
{
    WalkFixture f;
    // A position alone displays nothing, so the page counts as having no enhancements of its own
    // and the walk goes to the default objects. The mask then has bit 2 for the object's row and
    // no bit for row 5.
    f.page = page_with({ tri::set_active_position(5, 5), tri::terminate() });
    add_default_gpop(f, 'D');
    EXPECT_EQ(f.page_walk().row_mask, 1U << 2);
    const auto row = f.row_walk(2);
    ASSERT_TRUE(row->columns[3].active);
    EXPECT_EQ(*row->columns[3].active, (CharacterWrite { CharacterKind::G0, 'D', 0 }));

    // With a display triplet of its own the page keeps its default objects out.
    f.page = page_with({ tri::set_active_position(5, 5), tri::g0(1, 'L'), tri::terminate() });
    // Store and links are unchanged, so the added character alone decides that row 5 is marked and
    // row 2 is not.
    EXPECT_EQ(f.page_walk().row_mask, 1U << 5);
    EXPECT_FALSE(f.row_walk(2)->columns[3].active);
}

TEST(Walk, OriginModifierBeforeAnotherTripletIsDropped)
{
    WalkFixture f;
    // If the modifier were applied to the colour, it would land at row 7, column 13; it has to
    // stay at row 5, column 10.
    f.page = page_with({ tri::set_active_position(5, 0), tri::origin_modifier(2, 3), tri::foreground(10, 1),
                         tri::terminate() });
    const auto row = f.row_walk(5);
    ASSERT_TRUE(row->columns[10].changes.foreground);
    EXPECT_EQ(*row->columns[10].changes.foreground, 1);
    EXPECT_EQ(f.page_walk().row_mask, 1U << 5);
}

TEST(Walk, OriginModifierMovesTheInvokedObject)
{
    WalkFixture f;
    // The pointer 4 is the index of the define triplet: position, modifier, invocation and
    // terminate take 0 to 3. The row comes out as 5 + 2 + 0 = 7, and row 5, where the invoker
    // stood, stays unmarked.
    f.page = page_with({ tri::set_active_position(5, 4), tri::origin_modifier(2, 3), tri::invoke(ACTIVE, LOCAL, tri::local_pointer(4)),
                         tri::terminate(), tri::define(ACTIVE), tri::g0(1, 'X'), tri::terminate() });
    // The object writes at its row 0, column 1: page row 7, column 4 + 3 + 1.
    EXPECT_EQ(f.page_walk().row_mask, 1U << 7);
    const auto row = f.row_walk(7);
    ASSERT_TRUE(row->columns[8].active);
    EXPECT_EQ(row->columns[8].active->code, 'X');
}

TEST(Walk, InvocationPermissions)
{
    // A passive object that writes "P" at column 1 and invokes an active
    // object that would write "A" at column 5; an active object that
    // invokes a local adaptive object.
    WalkFixture f;
    ObjectPageBuilder gpop;
    // Object 0 points at object 1 by its place in this list, so the order of the push_back calls
    // matters to the pointers.
    gpop.objects.push_back({ PASSIVE, { tri::g0(1, 'P'), tri::invoke(ACTIVE, GPOP, ObjectPageBuilder::pointer_of(1)) } });
    gpop.objects.push_back({ ACTIVE, { tri::g0(5, 'A') } });
    gpop.objects.push_back({ ACTIVE, { tri::g0(6, 'B'), tri::invoke(ADAPTIVE, LOCAL, tri::local_pointer(6)) } });
    gpop.store_in(f.store.store);
    f.links.gpop = objects::links::ObjectPage { gpop.magazine, gpop.page_byte };
    // The adaptive object is defined at index 6, which both local pointers name. Of the two
    // terminate triplets before it, the first, at index 4, is replaced further down by an
    // invocation, and the second then ends the local data in its place.
    f.page = page_with({ tri::set_active_position(3, 0), tri::invoke(PASSIVE, GPOP, ObjectPageBuilder::pointer_of(0)),
                         tri::set_active_position(4, 0), tri::invoke(ACTIVE, GPOP, ObjectPageBuilder::pointer_of(2)),
                         tri::terminate(), tri::terminate(),
                         tri::define(ADAPTIVE), tri::g0(7, 'L'), tri::terminate() });
    const auto row3 = f.row_walk(3);
    ASSERT_TRUE(row3->columns[1].passive);
    EXPECT_EQ(row3->columns[1].passive->character.code, 'P');
    EXPECT_FALSE(row3->columns[5].active);  // a passive object invokes nothing
    const auto row4 = f.row_walk(4);
    ASSERT_TRUE(row4->columns[6].active);
    EXPECT_FALSE(row4->columns[7].adaptive);  // a local object only from the local data

    // The local data may invoke the same local object.
    f.page.packet26[0][4] = tri::invoke(ADAPTIVE, LOCAL, tri::local_pointer(6));
    EXPECT_TRUE(f.row_walk(4)->columns[7].adaptive);
}

TEST(Walk, AFifthNestedObjectIsNotEntered)
{
    // Local data -> active -> adaptive -> passive: four records; the passive
    // object's own invocation is not entered.
    WalkFixture f;
    ObjectPageBuilder gpop;
    const auto p = [](std::size_t i) { return ObjectPageBuilder::pointer_of(i); };
    // Each object writes first and invokes afterwards, so the position it has reached becomes the
    // origin of the next: 0 + 1 = 1, 1 + 2 = 3, 3 + 3 = 6.
    gpop.objects.push_back({ ACTIVE, { tri::g0(1, '1'), tri::invoke(ADAPTIVE, GPOP, p(1)) } });
    gpop.objects.push_back({ ADAPTIVE, { tri::g0(2, '2'), tri::invoke(PASSIVE, GPOP, p(2)) } });
    gpop.objects.push_back({ PASSIVE, { tri::g0(3, '3'), tri::invoke(PASSIVE, GPOP, p(3)) } });
    gpop.objects.push_back({ PASSIVE, { tri::g0(4, '4') } });
    gpop.store_in(f.store.store);
    f.links.gpop = objects::links::ObjectPage { gpop.magazine, gpop.page_byte };
    f.page = page_with({ tri::set_active_position(6, 0), tri::invoke(ACTIVE, GPOP, p(0)), tri::terminate() });
    const auto row = f.row_walk(6);
    // Each object's origin is its invoker's active position: columns 0, 1
    // and 3, so the objects write at columns 1, 3 and 6.
    ASSERT_TRUE(row->columns[1].active);
    ASSERT_TRUE(row->columns[3].adaptive);
    ASSERT_TRUE(row->columns[6].passive);
    // The fourth object would have its origin at column 6 and write at 6 + 4 = 10, inside the
    // range checked here. Two rules keep it out: the depth, and that a passive object invokes
    // nothing.
    for (std::size_t c = 7; c < enhance::WALK_COLUMNS; ++c)
        EXPECT_FALSE(row->columns[c].passive) << c;
}

TEST(Walk, FullRowColourToTheLastRow)
{
    for (const std::uint8_t last_row : { 23, 24 }) {
        WalkFixture f;
        // The third argument 3 extends the colour from row 20 down to the last row; without it, as
        // for row 2, the colour stays on its own row.
        f.page = page_with({ tri::full_row_colour(20, 5, 3), tri::full_row_colour(2, 6), tri::terminate() });
        const auto sink = f.page_walk(last_row);
        for (std::size_t r = 0; r < 25; ++r) {
            // With last row 23, row 24 stays without a colour; with 24 it gets one. An empty entry
            // means that no triplet coloured the row, which differs from colour 0.
            const bool coloured = (r >= 20 && r <= last_row);
            if (r == 2)
                EXPECT_EQ(sink.row_colours[r], 6);
            else
                EXPECT_EQ(sink.row_colours[r].has_value(), coloured) << "row " << r << " last " << int(last_row);
        }
        EXPECT_EQ(sink.row_colours[20], 5);
    }
}

TEST(Walk, ScreenColourOnlyWithExtentZero)
{
    WalkFixture f;
    // Extent 1 makes the colour triplet void. The 'x' gives the page a display triplet of its own,
    // so its local data is walked and the missing colour comes from the extent.
    f.page = page_with({ tri::full_screen_colour(3, 1), tri::g0(0, 'x'), tri::terminate() });
    EXPECT_FALSE(f.page_walk().screen_colour);
    f.page = page_with({ tri::full_screen_colour(3), tri::terminate() });
    EXPECT_EQ(f.page_walk().screen_colour, 3);
}

// The first eight columns of a header row are kept for the page address, so column 5 is refused
// and column 8 is the first that can be written.
TEST(Walk, HeaderRowWritesOnlyFromColumn8)
{
    WalkFixture f;
    // Address Display Row 0 (address 63) moves to the header row.
    f.page = page_with({ Triplet { 63, 0x07, 0 }, tri::g0(5, 'a'), tri::g0(8, 'b'), tri::terminate() });
    const auto row = f.row_walk(0);
    EXPECT_FALSE(row->columns[5].local);
    ASSERT_TRUE(row->columns[8].local);
    EXPECT_EQ(row->columns[8].local->code, 'b');
}

TEST(Walk, ModifiedDesignationsAtLevel25KeepTheFirst)
{
    // Codes 0x20 (G0 set 1, G2 set 1) and 0x37 (G0 set 4, G2 set 2) both
    // differ from the page's Latin sets.
    for (const auto level : { brimtal_core::PresentationLevel::LEVEL_2_5, brimtal_core::PresentationLevel::LEVEL_3_5 }) {
        WalkFixture f;
        f.level = level;
        f.page = page_with({ tri::set_active_position(4, 0), tri::modified_designation(2, 0x20),
                             tri::modified_designation(6, 0x37), tri::terminate() });
        const auto row = f.row_walk(4);
        ASSERT_TRUE(row->columns[2].changes.designation);
        EXPECT_EQ(*row->columns[2].changes.designation, (charset::SetPair { 1, 1 }));
        // Level 2.5 allows one modified designation besides the page's own sets, so the second,
        // with different sets, is dropped. Level 3.5 takes both, each from its own column on.
        EXPECT_EQ(row->columns[6].changes.designation.has_value(), level == brimtal_core::PresentationLevel::LEVEL_3_5);
    }
}

TEST(Walk, AdditionalFlashFunctionsSetTheFlash)
{
    WalkFixture f;
    f.page = page_with({ tri::set_active_position(4, 0), tri::flash(5, 1, 4), tri::terminate() });
    const auto row = f.row_walk(4);
    ASSERT_TRUE(row->columns[5].changes.flash);
    // The pair is the flash mode, then the rate and phase value, in the order the triplet helper
    // takes them.
    EXPECT_EQ(*row->columns[5].changes.flash, (enhance::Flash { 1, 4 }));
}

TEST(Walk, CharactersBelowSpaceAndColoursWithReservedBitsWriteNothing)
{
    WalkFixture f;
    // Foreground data 0x61 has colour 1 in its low five bits and two more bits set above them; the
    // triplet is dropped whole, not cut down to colour 1. Code 0x2A without a mark stands for the
    // at sign, while with mark 2 it stays an asterisk with that mark.
    f.page = page_with({ tri::set_active_position(4, 0), tri::g0(1, 0x1F), tri::foreground(2, 0x21 | 0x40),
                         tri::g0_mark(3, 0x2A, 0), tri::g0_mark(4, 0x2A, 2), tri::terminate() });
    const auto row = f.row_walk(4);
    EXPECT_FALSE(row->columns[1].local);
    EXPECT_FALSE(row->columns[2].changes.any());
    EXPECT_EQ(row->columns[3].local, (CharacterWrite { CharacterKind::AtSign, 0x2A, 0 }));
    EXPECT_EQ(row->columns[4].local, (CharacterWrite { CharacterKind::G0, 0x2A, 2 }));
}

TEST(Walk, PassiveObjectsCarryTheirOwnAttributes)
{
    WalkFixture f;
    ObjectPageBuilder gpop;
    // The colours are set at page column 10 and the character stands at 11. They travel inside the
    // passive write, and column 10 gets no change, since a change there would recolour the page's
    // own text from that column on.
    gpop.objects.push_back({ PASSIVE, { tri::foreground(0, 2), tri::background(0, 4), tri::g0(1, 'P') } });
    gpop.store_in(f.store.store);
    f.links.gpop = objects::links::ObjectPage { gpop.magazine, gpop.page_byte };
    f.page = page_with({ tri::set_active_position(3, 10), tri::invoke(PASSIVE, GPOP, ObjectPageBuilder::pointer_of(0)),
                         tri::terminate() });
    const auto row = f.row_walk(3);
    EXPECT_FALSE(row->columns[10].changes.any());
    ASSERT_TRUE(row->columns[11].passive);
    EXPECT_EQ(row->columns[11].passive->attributes.foreground, 2);
    EXPECT_EQ(row->columns[11].passive->attributes.background, 4);
}

TEST(Walk, AdaptiveObjectsRecordTheirSpans)
{
    WalkFixture f;
    ObjectPageBuilder gpop;
    // The span runs from the object's first write to its last: 10 + 0 = 10 for the colour and 10 +
    // 5 = 15 for 'b'. Columns in between without a write belong to it too.
    gpop.objects.push_back({ ADAPTIVE, { tri::foreground(0, 1), tri::g0(2, 'a'), tri::g0(5, 'b') } });
    gpop.store_in(f.store.store);
    f.links.gpop = objects::links::ObjectPage { gpop.magazine, gpop.page_byte };
    f.page = page_with({ tri::set_active_position(3, 10), tri::invoke(ADAPTIVE, GPOP, ObjectPageBuilder::pointer_of(0)),
                         tri::terminate() });
    const auto row = f.row_walk(3);
    ASSERT_EQ(row->span_count, 1);
    EXPECT_EQ(row->spans[0].first, 10);
    EXPECT_EQ(row->spans[0].last, 15);
    // Column and span share the object number, which lets the row decoder match adaptive changes
    // to the span they belong to.
    EXPECT_EQ(row->columns[10].adaptive_object, row->spans[0].object);
    EXPECT_EQ(row->columns[10].adaptive_changes.foreground, 1);
    ASSERT_TRUE(row->columns[12].adaptive);
}

// Local objects 0 to 15, each writing one character at its own column.
std::vector<Triplet> numbered_local_objects(std::size_t count)
{
    std::vector<Triplet> list;
    for (std::size_t i = 0; i < count; ++i) {
        // No terminate is needed, as the next definition or the end of the data ends an object.
        // Each object therefore takes exactly two triplets, and callers rely on that to compute
        // the pointers.
        list.push_back(tri::define(ACTIVE));
        list.push_back(tri::g0(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>('A' + i)));
    }
    return list;
}

TEST(Walk, AtMost15InvocationsOverOnePosition)
{
    // Sixteen invocations from the same active position: the sixteenth is
    // refused.
    WalkFixture f;
    std::vector<Triplet> list { tri::set_active_position(9, 0) };
    // The index of the first object: one position, 16 invocations and one terminate come before
    // it, which gives 18. Object i is defined at 18 + 2 * i, so the last one is at 48.
    const std::size_t objects_at = 1 + 16 + 1;
    for (std::size_t i = 0; i < 16; ++i)
        list.push_back(tri::invoke(ACTIVE, LOCAL, tri::local_pointer(objects_at + 2 * i)));
    list.push_back(tri::terminate());
    const auto objects = numbered_local_objects(16);
    list.insert(list.end(), objects.begin(), objects.end());
    set_packets26(f.page, list);
    const auto row = f.row_walk(9);
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_TRUE(row->columns[i].active) << i;
    // Object 15 would write 'P' at column 15. The fifteen before it have columns of their own, so
    // an empty column 15 means that its invocation was refused.
    EXPECT_FALSE(row->columns[15].active);
}

TEST(Walk, AtMost15InvocationsWithoutAWrite)
{
    // Fifteen objects that write nothing, then one that writes: refused.
    // With fourteen the writing one is entered.
    for (const std::size_t empties : { 14, 15 }) {
        WalkFixture f;
        std::vector<Triplet> list;
        // Each invocation takes a position and an invoke triplet, and one terminate ends them: 2 *
        // (14 + 1) + 1 = 31 for fourteen empty objects and 33 for fifteen. The empty object is
        // defined there and the writing one two triplets later.
        const std::size_t objects_at = 2 * (empties + 1) + 1;
        for (std::size_t i = 0; i < empties; ++i) {
            // Every empty invocation gets a row of its own, from row 1 on, so the limit on
            // invocations over one position cannot be what refuses the last one.
            list.push_back(tri::set_active_position(static_cast<std::uint8_t>(1 + i), 0));
            list.push_back(tri::invoke(ACTIVE, LOCAL, tri::local_pointer(objects_at)));
        }
        list.push_back(tri::set_active_position(20, 0));
        list.push_back(tri::invoke(ACTIVE, LOCAL, tri::local_pointer(objects_at + 2)));
        list.push_back(tri::terminate());
        while (list.size() < objects_at)
            list.push_back(tri::terminate());
        list.push_back(tri::define(ACTIVE));  // writes nothing
        list.push_back(tri::terminate());
        list.push_back(tri::define(ACTIVE));
        list.push_back(tri::g0(4, 'W'));
        set_packets26(f.page, list);
        // Fourteen empty invocations leave room for the writing one; after fifteen the count is
        // full and row 20 stays without its 'W'.
        EXPECT_EQ(f.row_walk(20)->columns[4].active.has_value(), empties == 14) << empties;
    }
}

TEST(Walk, DamagedTripletsAndMissingPacketsAreSkipped)
{
    WalkFixture f;
    std::vector<Triplet> list { tri::set_active_position(4, 0), tri::g0(1, 'a') };
    // A packet holds 13 triplets, so filling up to 26 puts the move to row 6 at the start of
    // packet 26/2. Packets 26/0 and 26/1 can then lose triplets without touching it.
    while (list.size() < 26)
        list.push_back(Triplet { 3, 0x05, 0 });  // reserved: no effect
    list.push_back(tri::set_active_position(6, 0));
    list.push_back(tri::g0(2, 'c'));
    set_packets26(f.page, list);
    f.page.packet26[0][2].reset();                         // damaged
    f.page.packet26_present &= static_cast<std::uint16_t>(~2U);  // packet 26/1 never received
    // Left in the array although the packet is marked as not received. If the walk read it
    // regardless of the mark, 'b' would appear at row 4, column 9.
    f.page.packet26[1][0] = tri::g0(9, 'b');
    const auto sink = f.page_walk();
    // Row 6 is marked because the gap does not end the walk: it goes on with packet 26/2, and the
    // position set in row 4 holds until then.
    EXPECT_EQ(sink.row_mask, (1U << 4) | (1U << 6));
    EXPECT_FALSE(f.row_walk(4)->columns[9].local);
}

} // namespace

namespace {

TEST(Walk, ObjectLimitsPageReachesEveryTypeLimit)
{
    WalkFixture f;
    build_object_limits_page(f.page, f.store.store);
    // Has to name the object page that build_object_limits_page put in the store, or the page's
    // GPOP invocations would find no objects.
    f.links.gpop = objects::links::ObjectPage { 1, 0xF0 };
    auto sink = enhance::WalkSink::page(23);
    // The walker is made here, not through page_walk, because its counters are read after the
    // walk.
    enhance::Walker walker(f.context());
    walker.walk(sink);
    const auto stats = walker.stats();
    EXPECT_EQ(stats.type_counts[0], enhance::MAX_INVOCATIONS_PER_TYPE);
    EXPECT_EQ(stats.type_counts[1], enhance::MAX_INVOCATIONS_PER_TYPE);
    EXPECT_EQ(stats.type_counts[2], enhance::MAX_INVOCATIONS_PER_TYPE);
    EXPECT_EQ(stats.most_records_open, enhance::MAX_WALK_RECORDS);
    // Bits 1 to 23 are set and bit 0, the header row, is clear.
    EXPECT_EQ(sink.row_mask, 0xFFFFFEU);  // rows 1 to 23
}

} // namespace

namespace {

TEST(Walk, DefaultObjectsAreTriedInTheirOrderEachOnce)
{
    WalkFixture f;
    // With no display triplet in the page, the walk turns to the default objects.
    f.page = page_with({ tri::terminate() });
    ObjectPageBuilder gpop;
    gpop.objects.push_back({ ACTIVE, { tri::set_active_position(2, 0), tri::g0(3, 'C') } });
    gpop.objects.push_back({ ADAPTIVE, { tri::set_active_position(4, 0), tri::g0(6, 'D') } });
    gpop.store_in(f.store.store);
    const objects::links::ObjectPage page { gpop.magazine, gpop.page_byte };
    const auto object = [&](std::size_t i, ObjectType type) {
        return objects::links::DefaultObject { .reference = ObjectPageBuilder::pointer_of(i), .page = page,
                                               .source = GPOP, .type = type };
    };
    // An empty slot and a reference that cannot be resolved are both passed over, and the search
    // goes on: slots 2 and 3 still place their objects, at rows 2 and 4.
    f.links.default_objects[0] = std::nullopt;
    f.links.default_objects[1] = object(0, ACTIVE);
    f.links.default_objects[1]->reference = 0x80;  // in pointer packet 2, which the page lacks
    f.links.default_objects[2] = object(0, ACTIVE);
    f.links.default_objects[3] = object(1, ADAPTIVE);
    EXPECT_EQ(f.page_walk().row_mask, (1U << 2) | (1U << 4));
    ASSERT_TRUE(f.row_walk(2)->columns[3].active);
    ASSERT_TRUE(f.row_walk(4)->columns[6].adaptive);

    // A default object starts at row 0, column 0 of the page, whatever the
    // one before it left.
    f.links.default_objects[3] = object(0, ACTIVE);
    enhance::Walker walker(f.context());
    auto sink = enhance::WalkSink::page(23);
    walker.walk(sink);
    EXPECT_EQ(sink.row_mask, 1U << 2);
    // The mask alone cannot tell one placement from two on the same row, so the count is checked
    // too. The slot that cannot be resolved is not counted.
    EXPECT_EQ(walker.stats().type_counts[0], 2);
}

} // namespace

namespace {

// One table of objects kept across a page's walks: every row walk writes what
// a walk that looks its objects up anew writes, also when the page invokes
// more objects than the table holds.
TEST(Walk, APagesWalksShareTheObjectsTheyLookUp)
{
    WalkFixture f;
    build_object_limits_page(f.page, f.store.store);
    f.links.gpop = objects::links::ObjectPage { 1, 0xF0 };
    // Held outside the context, which keeps a plain pointer to it, so the table has to outlive
    // every walk made with that context.
    const auto measured = std::make_unique<enhance::MeasuredObjects>();
    // A copy, so that setting the table here leaves the fixture's own walks as the independent
    // result to compare with.
    enhance::Context shared = f.context();
    shared.measured = measured.get();

    auto sink = enhance::WalkSink::page(23);
    {
        // Each walk gets a new walker with its own counters; what passes from one walk to the next
        // is the table of objects.
        enhance::Walker walker(shared);
        walker.walk(sink);
    }
    EXPECT_EQ(sink.row_mask, f.page_walk().row_mask);
    // Makes sure that the page walk did fill the table. With an empty one the comparisons below
    // would show nothing about sharing.
    EXPECT_GT(measured->count, 0U);

    auto row_sink = std::make_unique<enhance::WalkSink>();
    for (std::uint8_t row = 0; row <= 23; ++row) {
        // One sink serves all the rows, so it has to be reset before each walk, or writes of the
        // row before would remain in its columns.
        row_sink->reset_row(row, 23);
        enhance::Walker walker(shared);
        walker.walk(*row_sink);
        const auto alone = f.row_walk(row);
        EXPECT_EQ(row_sink->columns, alone->columns) << "row " << int { row };
        EXPECT_EQ(row_sink->span_count, alone->span_count) << "row " << int { row };
    }
}

} // namespace
} // namespace enhance_walk_test
