// Tests of the dataset: navigation, fields, events, calculated fields, data links and the change log.
#include "fixtures/DbFixture.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Records the order of every dataset event.
struct TEventLog {
    // Names in the order fired since the last Take.
    std::vector<std::string> Events;
    // Every handler set here replaces the one the dataset had, and keeps a pointer to this log, so
    // the log must be alive whenever the dataset fires an event.
    void Attach(TDataSet* ds)
    {
        // Makes one handler per name. The name is kept as a bare pointer, which holds because
        // string literals live as long as the program.
        auto add = [this](const char* n) { return [this, n](TDataSet*) { Events.push_back(n); }; };
        ds->BeforeOpen = add("BeforeOpen");
        ds->AfterOpen = add("AfterOpen");
        ds->BeforeClose = add("BeforeClose");
        ds->AfterClose = add("AfterClose");
        ds->BeforeInsert = add("BeforeInsert");
        ds->AfterInsert = add("AfterInsert");
        ds->OnNewRecord = add("OnNewRecord");
        ds->BeforeEdit = add("BeforeEdit");
        ds->AfterEdit = add("AfterEdit");
        ds->BeforePost = add("BeforePost");
        ds->AfterPost = add("AfterPost");
        ds->BeforeCancel = add("BeforeCancel");
        ds->AfterCancel = add("AfterCancel");
        ds->BeforeDelete = add("BeforeDelete");
        ds->AfterDelete = add("AfterDelete");
        ds->BeforeScroll = add("BeforeScroll");
        ds->AfterScroll = add("AfterScroll");
    }
    // Joins the names with single blanks and empties the log, so each check sees only the events
    // of the operation just run.
    std::string Take()
    {
        std::string s;
        for (auto& e : Events)
            s += (s.empty() ? "" : " ") + e;
        Events.clear();
        return s;
    }
};

TEST(DataSetEvents, ClassicOrderForEveryOperation)
{
    TTestData t(false);
    TEventLog log;
    log.Attach(t.Ds);
    // The handlers are attached before the load, otherwise the opening events would be missed.
    t.Ds->LoadFromPacket(MakePacket(5));
    EXPECT_EQ(log.Take(), "BeforeOpen AfterOpen AfterScroll");

    struct Case {
        const char* what;
        std::function<void()> op;
        const char* events;
    };
    // The cases run in this order on one dataset, and each starts from the state the one before it
    // left: "cancel insert" needs the open insert, and "post" needs the edit. Moving or removing a
    // case changes what the later ones see.
    const std::vector<Case> cases = {
        {"next", [&] { t.Ds->Next(); }, "BeforeScroll AfterScroll"},
        {"insert", [&] { t.Ds->Insert(); }, "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll"},
        {"cancel insert", [&] { t.Ds->Cancel(); }, "BeforeCancel AfterCancel"},
        {"edit", [&] { t.Ds->Edit(); }, "BeforeEdit AfterEdit"},
        {"post",
         [&] {
             // The assignment itself adds no dataset event; only the post that follows shows up in
             // the log.
             t.Name->SetAsString(QStringLiteral("x"));
             t.Ds->Post();
         },
         "BeforePost AfterPost"},
        {"delete", [&] { t.Ds->Delete(); }, "BeforeDelete BeforeScroll AfterDelete AfterScroll"},
        {"append", [&] { t.Ds->Append(); }, "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll"},
        {"scroll off an unmodified insert cancels it", [&] { t.Ds->Prior(); },
         "BeforeCancel AfterCancel BeforeScroll AfterScroll"},
        {"edit again",
         [&] {
             t.Ds->Edit();
             t.Code->SetAsInteger(7);
         },
         "BeforeEdit AfterEdit"},
        {"scroll off a modified record posts it", [&] { t.Ds->Next(); },
         "BeforePost AfterPost BeforeScroll AfterScroll"},
        {"close", [&] { t.Ds->Close(); }, "BeforeClose AfterClose"},
    };
    for (const auto& c : cases) {
        c.op();
        EXPECT_EQ(log.Take(), c.events) << c.what;
    }
}

TEST(DataSetEvents, ModifiedFlag)
{
    TTestData t(false);
    // This handler and the after-edit one below both assign field values, so the different
    // Modified results come from the event in which the assignment is made.
    t.Ds->OnNewRecord = [&](TDataSet*) {
        t.Code->SetAsInteger(3);
        t.Name->SetAsString(QStringLiteral("nuevo"));
    };
    t.Ds->AfterEdit = [&](TDataSet*) { t.Amount->SetAsFloat(9.5); };
    t.Ds->LoadFromPacket(MakePacket(3));

    // Values set by the new-record handler do not count as a change.
    t.Ds->Insert();
    EXPECT_FALSE(t.Ds->Modified());
    EXPECT_EQ(t.Code->AsInteger(), 3);
    t.Ds->Next();  // an unmodified insert is dropped when left
    // Still the three loaded records: the dropped insert leaves no row behind.
    EXPECT_EQ(t.Ds->RecordCount(), 3);
    EXPECT_EQ(t.Ds->State(), dsBrowse);

    // An assignment in the after-edit handler does.
    t.Ds->First();
    t.Ds->Edit();
    EXPECT_TRUE(t.Ds->Modified());
    t.Ds->Next();  // and so the record is posted when left
    // The single entry in the change log is the proof that leaving the record posted it instead of
    // discarding the edit.
    EXPECT_EQ(t.Ds->ChangeCount(), 1);
    t.Ds->First();
    EXPECT_DOUBLE_EQ(t.Amount->AsFloat(), 9.5);
}

TEST(DataSetEvents, EditOnEmptyDataSetInserts)
{
    TTestData t(false);
    // Both handlers write to one list, so it shows which of the two paths Edit took as well as how
    // often.
    std::vector<std::string> ev;
    t.Ds->OnNewRecord = [&](TDataSet*) { ev.push_back("new"); };
    t.Ds->BeforeEdit = [&](TDataSet*) { ev.push_back("edit"); };
    t.Ds->LoadFromPacket(MakePacket(0));
    EXPECT_TRUE(t.Ds->IsEmpty());
    // With no record to edit, Edit turns into an insert before BeforeEdit is fired, which is why
    // the list holds "new" alone.
    t.Ds->Edit();
    EXPECT_EQ(t.Ds->State(), dsInsert);
    EXPECT_EQ(ev, std::vector<std::string>{"new"});
}

TEST(DataSetEvents, RefusedPostKeepsStateAndValues)
{
    TTestData t(false);
    t.Ds->LoadFromPacket(MakePacket(2));
    // Throwing from BeforePost is how a handler refuses a post. The exception reaches the caller
    // of Post, and nothing is written to the records or the log.
    t.Ds->BeforePost = [&](TDataSet*) {
        if (t.Code->IsNull())
            throw Exception(QStringLiteral("Falta el código"));
    };
    t.Ds->Insert();
    t.Name->SetAsString(QStringLiteral("Sin código"));
    t.Amount->SetAsFloat(12.25);
    // The insert stays open with its typed values, so the user can complete the record instead of
    // starting again.
    EXPECT_THROW(t.Ds->Post(), Exception);
    EXPECT_EQ(t.Ds->State(), dsInsert);
    EXPECT_EQ(t.Name->AsString(), QStringLiteral("Sin código"));
    EXPECT_DOUBLE_EQ(t.Amount->AsFloat(), 12.25);
    EXPECT_TRUE(t.Ds->Modified());
    // Moving off tries the post again and is refused the same way, keeping the record.
    EXPECT_THROW(t.Ds->Next(), Exception);
    EXPECT_EQ(t.Ds->State(), dsInsert);
    // Filling in the missing code lets the same insert go through: two loaded records plus this
    // one make three, and the two refused attempts have left no entries in the log.
    t.Code->SetAsInteger(4);
    t.Ds->Post();
    EXPECT_EQ(t.Ds->RecordCount(), 3);
    EXPECT_EQ(t.Ds->ChangeCount(), 1);
}

TEST(DataSetEvents, FailingNewRecordHandlerUndoesTheInsert)
{
    TTestData t(false);
    t.Ds->LoadFromPacket(MakePacket(2));
    // Moves to record 2, so that the check of RecNo below can tell a restored position from a
    // reset to the first record.
    t.Ds->Next();
    // 70000 is above the smallint maximum of 32767, so the assignment throws while Insert is still
    // running.
    t.Ds->OnNewRecord = [&](TDataSet*) { t.Code->SetAsInteger(70000); };
    EXPECT_THROW(t.Ds->Insert(), EDatabaseError);
    // The half-made record is taken out again: the dataset is back in browse state, with two
    // records and the cursor where it stood before Insert.
    EXPECT_EQ(t.Ds->State(), dsBrowse);
    EXPECT_EQ(t.Ds->RecordCount(), 2);
    EXPECT_EQ(t.Ds->RecNo(), 2);
}

TEST(DataSetEvents, HandlerAssignedAtRunTimeReplacesTheOldOne)
{
    TTestData t(false);
    int first = 0, second = 0;
    t.Ds->BeforePost = [&](TDataSet*) { ++first; };
    // The replacement happens while the dataset is opening, after the first handler was set but
    // before any post, so the first one must never run.
    t.Ds->AfterOpen = [&](TDataSet* ds) { ds->BeforePost = [&](TDataSet*) { ++second; }; };
    t.Ds->LoadFromPacket(MakePacket(2));
    // Nothing is assigned between Edit and Post; BeforePost fires even for an unmodified record.
    t.Ds->Edit();
    t.Ds->Post();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// ---- calculation passes ----------------------------------------------------------------------

class TWindowLink : public TDataLink {
public:
    int Changes = 0;
    using TDataLink::TDataLink;

protected:
    void DataSetChanged() override { ++Changes; }
};

TEST(CalcPasses, OnePassPerRecordReadIntoTheWindow)
{
    TTestData t;
    TDataSource src;
    src.SetDataSet(t.Ds);
    TWindowLink grid;
    // The window size is set before the load, so the opening already reads 20 records instead of
    // one.
    grid.SetBufferCount(20);
    grid.SetDataSource(&src);
    // A second link, bound to a single field, shares the source to show that it adds no passes to
    // those the grid needs.
    TFieldDataLink edit;
    edit.SetFieldName(QStringLiteral("NAME"));
    edit.SetDataSource(&src);

    t.Ds->LoadFromPacket(MakePacket(100));
    EXPECT_EQ(t.Passes, 20) << "opening fills the 20 buffers of the grid";
    EXPECT_EQ(grid.RecordCount(), 20);

    t.Passes = 0;
    // Nineteen moves go from record 1 to record 20, the last one the window holds.
    for (int i = 0; i < 19; ++i)
        t.Ds->Next();
    EXPECT_EQ(t.Passes, 0) << "moving inside the window reads nothing";
    // Record 21 is outside the window, so the window slides down by one: it now holds records 2 to
    // 21, and the active row stays the last, index 19.
    t.Ds->Next();
    EXPECT_EQ(t.Passes, 1) << "one row past the window reads one record";
    EXPECT_EQ(grid.ActiveRecord(), 19);

    // Painting reads the buffers: no pass.
    t.Passes = 0;
    QStringList shown;
    // Making another buffer the active one redirects what the fields read without moving the
    // dataset. The walk has to put the saved row back, or the fields would go on reading the row
    // painted last.
    const int saved = grid.ActiveRecord();
    for (int i = 0; i < grid.RecordCount(); ++i) {
        grid.SetActiveRecord(i);
        shown << t.Calc->AsString();
    }
    grid.SetActiveRecord(saved);
    EXPECT_EQ(t.Passes, 0);
    EXPECT_EQ(shown.size(), 20);
    // The window starts at record 2, whose code is 1, because the packet's codes run one below the
    // record number. The text is cut after ten characters.
    EXPECT_EQ(shown.front(), QStringLiteral("C1-con-tex")) << "calculated text cut to the field size";

    // The counter is cleared here and not again below, so the passes expected from now on add up:
    // one for Edit, two after the first assignment.
    t.Passes = 0;
    t.Ds->Edit();
    EXPECT_EQ(t.Passes, 1) << "starting an edit recalculates the record";
    t.Code->SetAsInteger(42);
    EXPECT_EQ(t.Passes, 2) << "every change of a data field recalculates";
    // The longer code takes one more place, so the ten characters now end one letter earlier than
    // in "C1-con-tex".
    EXPECT_EQ(t.Calc->AsString(), QStringLiteral("C42-con-te"));
    // With automatic calculation off, assigning a data field no longer runs a pass, so the count
    // stays at two.
    t.Ds->SetAutoCalcFields(false);
    t.Code->SetAsInteger(43);
    EXPECT_EQ(t.Passes, 2);
    t.Ds->Cancel();
    // Cancel brings back the stored value, past both assignments: 20 is the code of record 21.
    EXPECT_EQ(t.Code->AsInteger(), 20);
}

TEST(CalcPasses, SingleBufferWalkCalculatesEveryRecordOnce)
{
    TTestData t;
    // No link asks for a wider window here, so the dataset works with one buffer and has to read
    // each record it moves to.
    t.Ds->LoadFromPacket(MakePacket(30));
    t.Passes = 0;
    int seen = 0;
    // Next is called 30 times for 30 records, and the last call finds no further record and sets
    // Eof. The total must still be one pass per record, with none added by going back to the first
    // or by running into the end.
    for (t.Ds->First(); !t.Ds->Eof(); t.Ds->Next())
        ++seen;
    EXPECT_EQ(seen, 30);
    EXPECT_EQ(t.Passes, 30);
}

// ---- fields ----------------------------------------------------------------------------------

TEST(Fields, SmallintRangeIsEnforcedAndNothingStored)
{
    TTestData t(false);
    t.Ds->LoadFromPacket(MakePacket(1));
    t.Ds->Edit();
    // Both ends of the range are themselves valid, and the second value is the one that must
    // survive the refused assignments below.
    t.Code->SetAsInteger(-32768);
    t.Code->SetAsInteger(32767);
    // One step beyond each end and one value far outside. A failure is recorded without leaving
    // the loop, so the remaining values are still tried.
    for (auto bad : {32768, -32769, 100000}) {
        try {
            t.Code->SetAsInteger(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const EDatabaseError& e) {
            // The message has to show the field's label and the allowed range, since the user
            // reads it and does not know the column name.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("Cód. Prueba"))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("-32768 a 32767")));
        }
        EXPECT_EQ(t.Code->AsInteger(), 32767);
    }
    // Text that is no number at all fails in the conversion, with a different exception class from
    // the range check, and also leaves the stored value alone.
    EXPECT_THROW(t.Code->SetText(QStringLiteral("12a")), EConvertError);
    EXPECT_EQ(t.Code->AsInteger(), 32767);
    // Empty text is not a conversion error: it clears the field to null, which differs from
    // storing zero.
    t.Code->SetText(QStringLiteral(""));
    EXPECT_TRUE(t.Code->IsNull());
}

TEST(Fields, TextConversionsRefuseBadInput)
{
    TTestData t(false);
    t.Ds->LoadFromPacket(MakePacket(1));
    t.Ds->Edit();
    t.Amount->SetAsFloat(3.5);
    EXPECT_THROW(t.Amount->SetText(QStringLiteral("abc")), EConvertError);
    EXPECT_DOUBLE_EQ(t.Amount->AsFloat(), 3.5);
    EXPECT_THROW(t.When->SetText(QStringLiteral("31/02/x")), EConvertError);
    // Text that is too long is cut to the field's 50 characters without an error, unlike a number
    // out of range.
    t.Name->SetAsString(QString(60, u'x'));
    EXPECT_EQ(t.Name->AsString().size(), 50);
    // A null string makes the field null, as empty text does for the number field.
    t.Name->SetAsString(QString());
    EXPECT_TRUE(t.Name->IsNull());
}

TEST(Fields, DisplayFormatCanBeRemovedAndRestored)
{
    TTestData t(false);
    // fs refers to the settings shared by the whole program, while saved is a copy. The copy is
    // written back at the end, because later tests would otherwise format and parse with these
    // separators.
    auto& fs = FormatSettings();
    const auto saved = fs;
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    t.Ds->LoadFromPacket(MakePacket(1));
    t.Ds->Edit();
    // Three decimals make the two outputs differ: the format rounds to ",89", and without it the
    // full ",891" is shown. The stored value is never rounded, so the format can be taken off and
    // put back.
    t.Amount->SetAsFloat(1234567.891);
    t.Amount->SetDisplayFormat(QStringLiteral("$ #,##0.00"));
    EXPECT_EQ(t.Amount->DisplayText(), QStringLiteral("$ 1.234.567,89"));
    // An empty format means no format, so the display text becomes the same as the edit text,
    // without thousand separators.
    t.Amount->SetDisplayFormat(QString());
    EXPECT_EQ(t.Amount->DisplayText(), QStringLiteral("1234567,891"));
    EXPECT_EQ(t.Amount->Text(), QStringLiteral("1234567,891"));
    t.Amount->SetDisplayFormat(QStringLiteral("$ #,##0.00"));
    EXPECT_EQ(t.Amount->DisplayText(), QStringLiteral("$ 1.234.567,89"));
    fs = saved;
}

TEST(Fields, FieldByNameNamesTheMissingField)
{
    TTestData t(false);
    t.Ds->LoadFromPacket(MakePacket(1));
    try {
        t.Ds->FieldByName(QStringLiteral("NO_EXISTE"));
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("NO_EXISTE")));
    }
    // Names are matched without regard to case, and the result is the existing field object, not a
    // new one.
    EXPECT_EQ(t.Ds->FieldByName(QStringLiteral("name")), t.Name);
}

TEST(Fields, PersistentFieldWithoutColumnFailsAtOpen)
{
    TTestData t(false);
    // The field is created with an owner, as the fixture's own component would be, and nothing in
    // the test deletes it. Assigning the dataset is what makes it one of the persistent fields
    // checked at open.
    auto* extra = new TStringField(&t.Owner);
    extra->SetFieldName(QStringLiteral("FALTA"));
    extra->SetDataSet(t.Ds);
    try {
        t.Ds->LoadFromPacket(MakePacket(1));
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("FALTA")));
    }
    // The error comes before the dataset counts as open, so no caller can work with a field that
    // has no column behind it.
    EXPECT_FALSE(t.Ds->Active());
}

TEST(Fields, HiddenColumnTravelsWithTheRow)
{
    TTestData t(false);
    t.Ds->LoadFromPacket(MakePacket(3));
    // FindField answers a missing name with null, where FieldByName throws. The column has no
    // field object here, but its value is still part of each row.
    EXPECT_EQ(t.Ds->FindField(QStringLiteral("ID")), nullptr);
    t.Ds->Next();
    t.Ds->Edit();
    t.Name->SetAsString(QStringLiteral("cambiado"));
    t.Ds->Post();
    const TDelta d = t.Ds->GetDelta();
    ASSERT_EQ(d.Rows.size(), 1u);
    EXPECT_EQ(d.Rows[0].Kind, ukModify);
    // The edit was made on record 2, whose key is 2. Values in the delta are indexed by the
    // packet's columns, not by the field objects: 0 is ID, 1 is NAME and 2 is CODE.
    EXPECT_EQ(d.Rows[0].OldValues[0].AsInteger(), 2) << "the key column came along";
    EXPECT_EQ(d.Rows[0].NewValues[1].AsString(), QStringLiteral("cambiado"));
    EXPECT_TRUE(d.Rows[0].Changed[1]);
    // Changed is kept per column, so a column that was not assigned is not reported as changed
    // just because its row was.
    EXPECT_FALSE(d.Rows[0].Changed[2]);
}

TEST(Fields, DynamicFieldsWithoutPersistentOnes)
{
    TClientDataSet ds;
    ds.LoadFromPacket(MakePacket(2));
    // With no field objects given, opening creates one per column, in column order, and closing
    // destroys them. A pointer to such a field must not be kept across Close.
    ASSERT_EQ(ds.FieldCount(), 5);
    EXPECT_EQ(ds.Fields()[2]->DataType(), ftSmallint);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Nombre 001"));
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 0);
}

TEST(Fields, LookupFieldResolvedWhenTheRecordIsRead)
{
    // Declared before the test data, so it outlives the dataset whose lookup field points to it.
    TClientDataSet companies;
    TDataPacket p({{QStringLiteral("COD_EMPR"), ftSmallint, 0}, {QStringLiteral("NOM_EMPR"), ftString, 80}});
    p.AppendValues({Variant(int16_t(1)), Variant(QStringLiteral("Alimentos del Valle"))});
    p.AppendValues({Variant(int16_t(2)), Variant(QStringLiteral("Textiles Andinos"))});
    // The lookup table has to be open before the main dataset loads, because the names are fetched
    // as each record is read.
    companies.LoadFromPacket(std::move(p));

    TTestData t(false);
    auto* name = new TStringField(&t.Owner);
    name->SetFieldName(QStringLiteral("NOMBRE_EMPRESA"));
    name->SetFieldKind(fkLookup);
    name->SetSize(80);
    // For each record, the value of CODE is searched in COD_EMPR of the other dataset, and
    // NOM_EMPR of the row found becomes the value of this field.
    name->KeyFields = QStringLiteral("CODE");
    name->SetLookupDataSet(&companies);
    name->LookupKeyFields = QStringLiteral("COD_EMPR");
    name->LookupResultField = QStringLiteral("NOM_EMPR");
    name->SetDataSet(t.Ds);
    t.Ds->LoadFromPacket(MakePacket(4));
    QStringList names;
    for (t.Ds->First(); !t.Ds->Eof(); t.Ds->Next())
        names << name->AsString();
    // The four codes are 0, 1, 2 and 3, and only 1 and 2 exist as companies. A key without a match
    // gives an empty text, not an error.
    EXPECT_EQ(
        names,
        (QStringList{QString(), QStringLiteral("Alimentos del Valle"), QStringLiteral("Textiles Andinos"), QString()}));
}

// ---- navigation, locate, filters -------------------------------------------------------------

TEST(Navigation, LocateOptions)
{
    TTestData t(false);
    t.Ds->LoadFromPacket(MakePacket(50));
    struct Case {
        QString key;
        TLocateOptions opts;
        bool found;
        int recNo;
    };
    // A partial key matches from the start of the text and stops at the first hit: "Nombre 03"
    // finds "Nombre 030", record 30, and not one of the nine after it. Without that option the
    // same key finds nothing, as the whole text must match.
    const std::vector<Case> cases = {
        {QStringLiteral("Nombre 025"), 0, true, 25},
        {QStringLiteral("nombre 025"), 0, false, 0},
        {QStringLiteral("nombre 025"), loCaseInsensitive, true, 25},
        {QStringLiteral("Nombre 03"), 0, false, 0},
        {QStringLiteral("Nombre 03"), loPartialKey, true, 30},
        {QStringLiteral("NOMBRE 04"), loCaseInsensitive | loPartialKey, true, 40},
        {QStringLiteral("zzz"), loCaseInsensitive | loPartialKey, false, 0},
    };
    for (const auto& c : cases) {
        // Each search starts from record 1, so a failed one can be checked to leave the cursor
        // where it was.
        t.Ds->First();
        EXPECT_EQ(t.Ds->Locate(QStringLiteral("NAME"), Variant(c.key), c.opts), c.found) << c.key.toStdString();
        EXPECT_EQ(t.Ds->RecNo(), c.found ? c.recNo : 1) << c.key.toStdString();
    }
    // A one-element array as the key and a numeric column.
    EXPECT_TRUE(t.Ds->Locate(QStringLiteral("CODE"), VarArrayOf({Variant(QStringLiteral("12"))}), 0));
    // The text "12" is compared as a number with the smallint column, and code 12 belongs to
    // record 13.
    EXPECT_EQ(t.Ds->RecNo(), 13);
}

TEST(Navigation, BofEofRecNoAndMoveBy)
{
    TTestData t(false);
    t.Ds->LoadFromPacket(MakePacket(5));
    EXPECT_TRUE(t.Ds->Bof());
    // MoveBy returns the records really moved, not those asked for: from record 1 of 5 only 4
    // steps are possible. Running into the end sets Eof and leaves the last record current.
    EXPECT_EQ(t.Ds->MoveBy(10), 4);
    EXPECT_TRUE(t.Ds->Eof());
    EXPECT_EQ(t.Ds->RecNo(), 5);
    // Moving up gives a negative count: from record 5 to record 3 is -2.
    EXPECT_EQ(t.Ds->MoveBy(-2), -2);
    EXPECT_EQ(t.Ds->RecNo(), 3);
    t.Ds->Last();
    EXPECT_EQ(t.Name->AsString(), QStringLiteral("Nombre 005"));
}

TEST(Navigation, FilterKeptAsSettingButNeverSilentlyIgnored)
{
    TTestData t(false);
    // The filter text alone has no effect, even when set before opening: all three rows stay
    // visible.
    t.Ds->SetFilter(QStringLiteral("COD_EMPR > 0"));
    t.Ds->LoadFromPacket(MakePacket(3));
    EXPECT_EQ(t.Ds->RecordCount(), 3);
    // Switching the filter on is refused with an error and the flag stays off, so a caller cannot
    // take unfiltered rows for filtered ones.
    EXPECT_THROW(t.Ds->SetFiltered(true), EDatabaseError);
    EXPECT_FALSE(t.Ds->Filtered());
}

// ---- change log ------------------------------------------------------------------------------

TEST(ChangeLog, DeltaCancelAndRevert)
{
    TTestData t(false);
    t.Ds->LoadFromPacket(MakePacket(4));
    t.Ds->Edit();
    // The three kinds of change, one per record: record 1 gets code 77 instead of 0, record 2 is
    // deleted, and a new record is appended.
    t.Code->SetAsInteger(77);
    t.Ds->Post();
    t.Ds->Next();
    t.Ds->Delete();
    t.Ds->Append();
    t.Name->SetAsString(QStringLiteral("nuevo"));
    t.Ds->Post();
    EXPECT_EQ(t.Ds->ChangeCount(), 3);
    EXPECT_EQ(t.Ds->UpdateStatus(), usInserted);

    // The delta lists the deletion first, then the modification, then the insertion, although the
    // modification was made first.
    const TDelta d = t.Ds->GetDelta();
    ASSERT_EQ(d.Rows.size(), 3u);
    EXPECT_EQ(d.Rows[0].Kind, ukDelete);
    EXPECT_EQ(d.Rows[0].OldValues[0].AsInteger(), 2);
    EXPECT_EQ(d.Rows[1].Kind, ukModify);
    // A modified row carries both sides: the value as loaded, 0, and the current one, 77.
    EXPECT_EQ(d.Rows[1].OldValues[2].AsInteger(), 0);
    EXPECT_EQ(d.Rows[1].NewValues[2].AsInteger(), 77);
    EXPECT_EQ(d.Rows[2].Kind, ukInsert);
    EXPECT_TRUE(d.Rows[2].NewValues[0].IsNull()) << "the key is the server's to assign";

    // The current record is the appended one, so reverting it removes it altogether: the log goes
    // from 3 entries to 2, and the records from 4 to 3.
    t.Ds->RevertRecord();
    EXPECT_EQ(t.Ds->ChangeCount(), 2);
    EXPECT_EQ(t.Ds->RecordCount(), 3);

    // Cancelling the rest brings the deleted record back to its old place and resets code 77 to 0,
    // as the list of names and codes below confirms.
    t.Ds->CancelUpdates();
    EXPECT_EQ(t.Ds->ChangeCount(), 0);
    EXPECT_EQ(t.Ds->RecordCount(), 4);
    QStringList names;
    for (t.Ds->First(); !t.Ds->Eof(); t.Ds->Next())
        names << t.Name->AsString() + u':' + t.Code->AsString();
    EXPECT_EQ(names, (QStringList{u"Nombre 001:0"_s, u"Nombre 002:1"_s, u"Nombre 003:2"_s, u"Nombre 004:3"_s}));
}

// Many records deleted in one pass leave the log, the records and a cancel exactly as deleting
// them one by one would; a record added and never saved just goes.
TEST(ChangeLog, DeletingManyAtOnceIsDeletingThemOneByOne)
{
    // Leaves seven records: 2 and 5 changed, the seventh new and known only to the log. Both
    // datasets go through it, so any difference comes from the way of deleting.
    auto prepare = [](TTestData& t) {
        t.Ds->LoadFromPacket(MakePacket(6));
        t.Ds->SetRecNo(2);
        t.Ds->Edit();
        t.Code->SetAsInteger(77);
        t.Ds->Post();
        t.Ds->SetRecNo(5);
        t.Ds->Edit();
        t.Code->SetAsInteger(55);
        t.Ds->Post();
        t.Ds->Append();
        t.Name->SetAsString(u"nuevo"_s);
        t.Ds->Post();
    };
    auto names = [](TTestData& t) {
        QStringList out;
        for (t.Ds->First(); !t.Ds->Eof(); t.Ds->Next())
            out << t.Name->AsString() + u':' + t.Code->AsString();
        return out;
    };
    // Writes each delta row as kind, name and code. A deleted row is described by its old values,
    // the others by their new ones.
    auto log = [](const TDelta& d) {
        QStringList out;
        for (const TDeltaRow& r : d.Rows)
            out << QString::number(int(r.Kind)) + u':'
                    + (r.Kind == ukDelete ? r.OldValues[1] : r.NewValues[1]).AsString() + u':'
                    + (r.Kind == ukDelete ? r.OldValues[2] : r.NewValues[2]).AsString();
        return out;
    };
    TTestData one(false), many(false);
    prepare(one);
    prepare(many);
    // The first, a changed one, the new one and the last stored, deleted from the top each time.
    for (int recNo : {7, 6, 5, 1}) {
        one.Ds->SetRecNo(recNo);
        one.Ds->Delete();
    }
    // The numbers mean the records as they stand before the call, in no particular order, and a
    // repeated one counts once: 7 records less 4 different ones leave 3.
    many.Ds->DeleteRecords({5, 1, 7, 6, 5});
    EXPECT_EQ(many.Ds->RecordCount(), 3);
    EXPECT_EQ(many.Ds->RecNo(), 1) << "the record after the first one deleted";
    EXPECT_EQ(many.Ds->ChangeCount(), one.Ds->ChangeCount());
    // The appended record is taken out of the log together with its insertion, so the delta has no
    // row for it.
    EXPECT_EQ(log(many.Ds->GetDelta()).join(u' ').count(u"nuevo"_s), 0) << "never saved: nothing to delete";
    QStringList a = log(one.Ds->GetDelta()), b = log(many.Ds->GetDelta());
    // Both sides are sorted because only the content of the two logs is compared, not the order of
    // their rows.
    a.sort();
    b.sort();
    EXPECT_EQ(b, a);
    EXPECT_EQ(names(many), names(one));
    EXPECT_EQ(names(many), (QStringList{u"Nombre 002:77"_s, u"Nombre 003:2"_s, u"Nombre 004:3"_s}));

    // A deleted record that had been changed comes back as loaded, not as last edited: record 5
    // returns with code 4, not 55.
    many.Ds->CancelUpdates();
    EXPECT_EQ(names(many),
              (QStringList{u"Nombre 001:0"_s, u"Nombre 002:1"_s, u"Nombre 003:2"_s, u"Nombre 004:3"_s,
                           u"Nombre 005:4"_s, u"Nombre 006:5"_s}));

    // A number beyond the records deletes nothing.
    try {
        // Record 2 exists and 9 does not. Since the count and the log stay untouched, the good
        // number must not be deleted before the bad one is found.
        many.Ds->DeleteRecords({2, 9});
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"no hay un registro 9"_s)) << e.Message().toStdString();
    }
    EXPECT_EQ(many.Ds->RecordCount(), 6);
    EXPECT_EQ(many.Ds->ChangeCount(), 0);
}

// The navigator and the status panel ask for the count in the events of every operation: what
// they see then, and after it, is the log as it stands.
TEST(ChangeLog, CountSeenInEveryEventIsTheLogAsItStands)
{
    struct TCountLink : TDataLink {
        TClientDataSet* Ds = nullptr;
        // Starts at a value no count can have, so a link that is never notified fails the
        // comparison.
        int Seen = -1;
        // Called from all four notifications, so Seen ends up as the count at the last one,
        // whichever kind it was.
        void See() { Seen = Ds->ChangeCount(); }
        void ActiveChanged() override { See(); }
        void DataSetChanged() override { See(); }
        void DataSetScrolled(int) override { See(); }
        void EditingChanged() override { See(); }
    };
    TTestData t(false);
    TDataSource src;
    src.SetDataSet(t.Ds);
    TCountLink link;
    // Set before the link is attached, because See uses the pointer at the first notification.
    link.Ds = t.Ds;
    link.SetDataSource(&src);
    t.Ds->LoadFromPacket(MakePacket(4));
    // Counts the rows of a freshly built delta, as a second measure to hold ChangeCount against.
    auto logged = [&] { return int(t.Ds->GetDelta().Rows.size()); };
    // The steps build on each other: after the edit the log has one entry, two after the deletion
    // and three after the append, then the revert takes it back to two and the cancel to none.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"edit and post",
         [&] {
             t.Ds->Edit();
             t.Code->SetAsInteger(77);
             t.Ds->Post();
         }},
        {"delete",
         [&] {
             t.Ds->Next();
             t.Ds->Delete();
         }},
        {"append",
         [&] {
             t.Ds->Append();
             t.Name->SetAsString(QStringLiteral("nuevo"));
             t.Ds->Post();
         }},
        {"revert", [&] { t.Ds->RevertRecord(); }},
        {"cancel the updates", [&] { t.Ds->CancelUpdates(); }},
        {"edit again",
         [&] {
             t.Ds->Edit();
             t.Code->SetAsInteger(5);
             t.Ds->Post();
         }},
        {"merge the log", [&] { t.Ds->MergeChangeLog(); }},
        {"delete again",
         [&] {
             t.Ds->Last();
             t.Ds->Delete();
         }},
        {"close and open",
         [&] {
             t.Ds->Close();
             t.Ds->LoadFromPacket(MakePacket(3));
         }},
    };
    for (const auto& [what, step] : steps) {
        step();
        EXPECT_EQ(t.Ds->ChangeCount(), logged()) << what;
        // Equal numbers here mean that the log was already up to date when the last notification
        // went out. If it changed afterwards, a panel would go on showing an old count.
        EXPECT_EQ(link.Seen, logged()) << what << ": the count its last event saw";
    }
}

TEST(ChangeLog, ApplyWithoutServerIsAClearErrorAndKeepsTheLog)
{
    TTestData t(false);
    t.Ds->SetName(QStringLiteral("QryNmPasal"));
    t.Ds->LoadFromPacket(MakePacket(2));
    // The edit is left open on purpose: ApplyUpdates has to post it before it can fail for want of
    // a server.
    t.Ds->Edit();
    t.Code->SetAsInteger(5);
    EXPECT_THROW(t.Ds->ApplyUpdates(0), EDatabaseError);
    EXPECT_EQ(t.Ds->ChangeCount(), 1) << "the pending edit was posted to the log and kept";
}

// ---- data links ------------------------------------------------------------------------------

TEST(DataLinks, PendingTextReachesTheFieldBeforePost)
{
    TTestData t(false);
    TDataSource src;
    src.SetDataSet(t.Ds);
    TFieldDataLink link;
    link.SetFieldName(QStringLiteral("NAME"));
    // Stands for the text typed in a control that has not reached the field yet.
    QString pending;
    int dataChanges = 0;
    link.OnDataChange = [&] { ++dataChanges; };
    // The link asks for the text through this handler when it needs it; Modified only notes that
    // some is waiting.
    link.OnUpdateData = [&] { link.Field()->SetText(pending); };
    link.SetDataSource(&src);
    t.Ds->LoadFromPacket(MakePacket(2));
    EXPECT_EQ(link.Field(), t.Name);
    EXPECT_GT(dataChanges, 0);

    std::vector<std::string> order;
    // Records the field's value as the handler sees it, which shows whether the pending text was
    // handed over before or after BeforePost.
    t.Ds->BeforePost = [&](TDataSet*) { order.push_back("BeforePost:" + t.Name->AsString().toStdString()); };
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(src.State(), dsEdit);
    pending = QStringLiteral("tecleado");
    link.Modified();
    t.Ds->Post();
    EXPECT_EQ(order, std::vector<std::string>{"BeforePost:tecleado"});
    EXPECT_EQ(t.Name->AsString(), QStringLiteral("tecleado"));

    // Scrolling runs the same check first.
    link.Edit();
    pending = QStringLiteral("otra vez");
    link.Modified();
    // Next fetches the pending text, posts the record and moves on; First comes back to read what
    // was stored.
    t.Ds->Next();
    t.Ds->First();
    EXPECT_EQ(t.Name->AsString(), QStringLiteral("otra vez"));
}

TEST(DataLinks, StateReportedByTheDataSource)
{
    TTestData t(false);
    TDataSource src;
    std::vector<TDataSetState> states;
    // Set before the dataset is attached, so a state reported on attaching would be in the list as
    // well. There is none, as the dataset is still closed.
    src.OnStateChange = [&](TDataSource* s) { states.push_back(s->State()); };
    src.SetDataSet(t.Ds);
    t.Ds->LoadFromPacket(MakePacket(1));
    t.Ds->Edit();
    t.Ds->Cancel();
    t.Ds->Insert();
    t.Ds->Cancel();
    t.Ds->Close();
    // One entry per real change of state: the load reports browse once, and each cancel reports
    // the return to browse.
    EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsEdit, dsBrowse, dsInsert, dsBrowse, dsInactive}));
}

}  // namespace

namespace {

TEST(DataLinks, RecalculationReachesCalculatedControlsAndSparesPendingTexts)
{
    // This test needs the calculated field, so the fixture is made with its default argument, as
    // in the tests that count passes.
    TTestData t;
    TDataSource src;
    src.SetDataSet(t.Ds);
    TFieldDataLink calc, name, amount;
    int calcChanges = 0, amountChanges = 0;
    calc.SetFieldName(QStringLiteral("CALC"));
    calc.OnDataChange = [&] { ++calcChanges; };
    name.SetFieldName(QStringLiteral("NAME"));
    amount.SetFieldName(QStringLiteral("AMOUNT"));
    amount.OnDataChange = [&] { ++amountChanges; };
    for (TFieldDataLink* l : {&calc, &name, &amount})
        l->SetDataSource(&src);
    t.Ds->LoadFromPacket(MakePacket(3));
    t.Ds->Edit();
    name.Modified();  // the user is typing in the name's edit
    // Opening and starting the edit notify the links too, so the counters are cleared just before
    // the assignment under test.
    calcChanges = amountChanges = 0;

    // The code has no link of its own here. Its change recalculates CALC and notifies that field's
    // link alone; a notification to every link would make the name's control reload and lose what
    // is being typed.
    t.Code->SetAsInteger(9);
    EXPECT_EQ(calcChanges, 1) << "the description's control shows the new value";
    EXPECT_EQ(t.Calc->AsString(), QStringLiteral("C9-con-tex"));
    EXPECT_TRUE(name.IsModified()) << "the pending text elsewhere is kept";
    EXPECT_EQ(amountChanges, 0);

    // A display format change redraws, and keeps the pending text as well.
    t.Amount->SetDisplayFormat(QStringLiteral("#,##0.00"));
    // Only the link of the reformatted field is told, and only once.
    EXPECT_EQ(amountChanges, 1);
    EXPECT_TRUE(name.IsModified());
}

}  // namespace

namespace {

TEST(CalcPasses, JumpsReadOnlyTheNewWindow)
{
    TTestData t;
    TDataSource src;
    src.SetDataSet(t.Ds);
    TWindowLink grid;
    grid.SetBufferCount(20);
    grid.SetDataSource(&src);
    t.Ds->LoadFromPacket(MakePacket(1000));
    t.Passes = 0;
    // The target is 499 records away, far more than the 20 the window holds, so reading record by
    // record would show up clearly in the count.
    t.Ds->SetRecNo(500);
    EXPECT_EQ(t.Ds->RecNo(), 500);
    EXPECT_EQ(t.Name->AsString(), QStringLiteral("Nombre 500"));
    EXPECT_EQ(t.Passes, 20) << "a jump reads one window, not every record on the way";
    t.Passes = 0;
    EXPECT_EQ(t.Ds->MoveBy(-300), -300);
    EXPECT_EQ(t.Ds->RecNo(), 200);
    EXPECT_EQ(t.Passes, 20);
    // From record 200 only 800 records are left, so the result is 800 and the last record becomes
    // the current one.
    EXPECT_EQ(t.Ds->MoveBy(5000), 800);
    EXPECT_TRUE(t.Ds->Eof());
    EXPECT_EQ(t.Ds->RecNo(), 1000);
    t.Ds->SetRecNo(990);  // inside the window: nothing read
    EXPECT_EQ(t.Ds->RecNo(), 990);
}

}  // namespace

namespace {

TEST(DataLinks, ALinkWhoseDataSourceGoesAwayBecomesInactive)
{
    TTestData t(false);
    t.Ds->LoadFromPacket(MakePacket(2));
    // Declared outside the inner block, so it outlives the data source it is attached to there.
    TFieldDataLink link;
    int activeChanges = 0;
    link.OnActiveChange = [&] { ++activeChanges; };
    {
        TDataSource src;
        src.SetDataSet(t.Ds);
        link.SetFieldName(QStringLiteral("NAME"));
        link.SetDataSource(&src);
        EXPECT_TRUE(link.Active());
        EXPECT_EQ(link.Field(), t.Name);
    }
    // The source detaches its links when it is destroyed, so the link holds no pointer to it, nor
    // to the field, although the dataset itself is still open.
    EXPECT_EQ(link.DataSource(), nullptr);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(link.Field(), nullptr);
    // One notification for becoming active in the block and one for the loss of the source at its
    // end.
    EXPECT_EQ(activeChanges, 2);
}

}  // namespace
