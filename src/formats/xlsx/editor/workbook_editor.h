// The workbook editor: opens an .xlsx, changes sheets, cells, styles,
// comments, rows and columns, and saves it, carrying every part and element
// it does not change through as it was. Rows and columns count from 1.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/opc/package.h"
#include "formats/workbook.h"
#include "formats/xlsx/editor/cell_ref.h"
#include "formats/xlsx/editor/formula_refs.h"
#include "formats/xlsx/editor/raw_rows.h"
#include "formats/xlsx/editor/sheet_data.h"
#include "formats/xlsx/editor/styles.h"

namespace tv::formats::xlsx {

// A sheet title Excel would refuse, or another refused sheet operation.
class SheetNameError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The value of a cell as the editor holds it.
struct Value {
    enum class Kind { Empty, Text, Number, Boolean, Date, Formula, Error };
    Kind kind = Kind::Empty;
    std::string text;   // Text, Formula (without the leading "="), Error
    double number = 0;  // Number, Boolean (0/1), Date (serial day number)

    static Value ofText(std::string s) { return {Kind::Text, std::move(s), 0}; }
    static Value ofNumber(double v) { return {Kind::Number, {}, v}; }
    static Value ofBool(bool b) { return {Kind::Boolean, {}, b ? 1.0 : 0.0}; }
    static Value ofDate(double serial) { return {Kind::Date, {}, serial}; }
    static Value ofFormula(std::string f) { return {Kind::Formula, std::move(f), 0}; }
    bool operator==(const Value&) const = default;
};

// The text form the tools compare and write: a text unchanged, a whole number
// without decimals, a fraction in its shortest form, "True"/"False", a date as
// "2020-09-07 00:00:00", a formula as "=" and its text, an empty cell "None".
// A date's serial counts from 1904 in a workbook that says so.
std::string valueText(const Value& v, bool date1904 = false);
// Serial day number (1900 system) <-> calendar date and time.
double dateSerial(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
std::string dateText(double serial, bool date1904 = false);

struct Comment {
    std::string text, author;
    double widthPt = 108, heightPt = 59.25;  // the shown box
    std::string richText;  // the comment's <text> markup when loaded and unchanged
};

class WorkbookEditor;
class SheetState;

class Worksheet {
public:
    Worksheet(WorkbookEditor& book, std::string title, std::string part);
    ~Worksheet();

    const std::string& title() const { return title_; }
    // Throws SheetNameError for a title Excel refuses.
    void setTitle(const std::string& title);
    const std::string& partName() const { return part_; }

    // First sheet view.
    bool tabSelected();
    void setTabSelected(bool selected);
    std::string viewKind();            // "normal", "pageBreakPreview", "pageLayout"
    void setViewKind(const std::string& view);
    void setSelection(const std::string& activeCell, const std::string& sqref);
    std::string activeCell();
    void setTopLeftCell(const std::string& ref);
    std::string topLeftCell();

    // Cells.
    Value value(uint32_t row, uint32_t col);
    void setValue(uint32_t row, uint32_t col, const Value& v);
    void setText(uint32_t row, uint32_t col, const std::string& s);  // "" empties the cell
    void setNumber(uint32_t row, uint32_t col, double v);
    void setBool(uint32_t row, uint32_t col, bool v);
    void setDate(uint32_t row, uint32_t col, double serial);
    void setFormula(uint32_t row, uint32_t col, const std::string& formula);
    void clearValue(uint32_t row, uint32_t col);  // keeps the style
    std::string valueText(uint32_t row, uint32_t col);

    uint32_t styleIndex(uint32_t row, uint32_t col);
    void setStyleIndex(uint32_t row, uint32_t col, uint32_t xf);
    bool hasStyle(uint32_t row, uint32_t col) { return styleIndex(row, col) != 0; }
    CellStyle style(uint32_t row, uint32_t col);
    void setStyle(uint32_t row, uint32_t col, const CellStyle& style);
    Font font(uint32_t row, uint32_t col);
    Fill fill(uint32_t row, uint32_t col);
    Border border(uint32_t row, uint32_t col);
    Alignment alignment(uint32_t row, uint32_t col);
    Protection protection(uint32_t row, uint32_t col);
    std::string numberFormat(uint32_t row, uint32_t col);
    void setFont(uint32_t row, uint32_t col, const Font& f);
    void setFill(uint32_t row, uint32_t col, const Fill& f);
    void setBorder(uint32_t row, uint32_t col, const Border& b);
    void setAlignment(uint32_t row, uint32_t col, const Alignment& a);
    void setProtection(uint32_t row, uint32_t col, const Protection& p);
    void setNumberFormat(uint32_t row, uint32_t col, const std::string& code);
    // Applies a named style of the workbook; throws std::out_of_range when absent.
    void setNamedStyle(uint32_t row, uint32_t col, const std::string& name);

    std::optional<Comment> comment(uint32_t row, uint32_t col);
    void setComment(uint32_t row, uint32_t col, const std::string& text, const std::string& author,
                    double widthPt = 108, double heightPt = 59.25);
    void removeComment(uint32_t row, uint32_t col);

    // Rows and columns.
    uint32_t maxRow();     // highest row holding a cell; 1 for an empty sheet
    uint32_t maxColumn();  // highest column holding a cell; 1 for an empty sheet
    std::vector<Value> rowValues(uint32_t row);  // columns 1 .. maxColumn()
    // Inserting, deleting and moving cells takes along every reference to
    // them: formulas of every sheet, defined names (print areas and titles
    // too), conditional formats, validation, the auto-filter, charts, pivot
    // caches, hyperlinks to places, pictures and comment boxes (references.cpp).
    void insertRows(uint32_t row, uint32_t count = 1);
    void deleteRows(uint32_t row, uint32_t count = 1);
    void insertColumns(uint32_t col, uint32_t count = 1);
    void deleteColumns(uint32_t col, uint32_t count = 1);
    // Deletes every listed row (column) in one pass over the cells; the same
    // result as deleting them one at a time from the highest number down.
    void deleteRowSet(std::vector<uint32_t> rows);
    void deleteColumnSet(std::vector<uint32_t> cols);
    // Inserts `count` blank rows before each place's row (numbered as the
    // sheet is before the call; places of one row add up) in one pass over
    // the cells; the same result as inserting them one place at a time from
    // the highest row up.
    void insertRowSet(std::vector<RowRun> places);
    // The sheet's content as it is now (cells, comments, the rest of its
    // markup) and the workbook's defined names, kept aside to make the sheet
    // again from them.
    std::unique_ptr<SheetState> keepState();
    // Makes the sheet and the defined names again from a state, without the
    // rows of the runs (row, count): the same as that state with those rows
    // deleted, made from the rows that stay. The title stays as it is now.
    // Formulas of other sheets and charts that read this sheet are not part
    // of the state: they follow every restore as an edit of the sheet (meant
    // for a workbook cut down to this sheet).
    void restoreWithoutRows(const SheetState& state, std::vector<RowRun> runs);
    // Moves the cells of the range by rows/cols, as a cut and paste does.
    void moveRange(const Range& range, int64_t rows, int64_t cols);

    std::vector<Range> mergedRanges();
    void merge(const Range& range);
    void unmerge(const Range& range);  // no-op when not merged
    // Splits every listed range in one pass (ranges not merged are ignored).
    void unmergeRanges(const std::vector<Range>& ranges);
    bool inMergedRange(uint32_t row, uint32_t col);

    std::optional<double> columnWidth(uint32_t col);
    void setColumnWidth(uint32_t col, double width);
    std::optional<double> rowHeight(uint32_t row);
    void setRowHeight(uint32_t row, double points);

    // Page breaks (a break after the given row / column).
    std::vector<uint32_t> rowBreaks();
    std::vector<uint32_t> columnBreaks();
    void addRowBreak(uint32_t row);
    void addColumnBreak(uint32_t col);
    // Adds every listed break in one pass (those already set stay as they are).
    void addRowBreaks(std::vector<uint32_t> rows);
    void clearRowBreaks();
    void clearColumnBreaks();
    // Print titles: rows first..last repeated on every page ("$1:$3").
    void setPrintTitleRows(uint32_t first, uint32_t last);
    std::optional<std::pair<uint32_t, uint32_t>> printTitleRows();

    // --- internal ---
    bool loaded() const { return loaded_; }
    // Reads the sheet's markup if not yet read, with every cell in the cell
    // store (rows kept as written are read now).
    void ensureLoaded();
    void loadFromXml(std::string_view xml);
    // Reads the markup keeping its rows as written where it can (see
    // raw_rows.h); the first use of the cell store other than saving and
    // cellsRightOf reads them.
    void loadKeepingRows(std::string xml);
    // The cell store to write cells right of column `col` in. While the
    // rows are kept as written and hold nothing right of `col`, it holds
    // only the cells written since the sheet was read.
    SheetData& cellsRightOf(uint32_t col);
    bool keepsRowsAsWritten() const { return raw_ != nullptr; }
    std::string serialize();
    // The same markup as pieces of about `piece` bytes, each made when its
    // function is called; the functions may run at once on different
    // threads, while the sheet is left as it is.
    std::vector<std::function<std::string()>> serializedPieces(size_t piece);
    size_t serializedSizeGuess();
    void cloneFrom(Worksheet& other);
    // cloneFrom without the rows of the runs (ascending, apart), the cells
    // below moved up; what else moves with rows follows afterwards
    // (followDeletedRuns), once the copy is part of its workbook.
    void cloneFromWithout(Worksheet& other, const std::vector<RowRun>& runs);
    SheetData& data() {
        ensureLoaded();
        return data_;
    }
    // The cell at a place to write; throws std::out_of_range outside the grid.
    CellRec& writableCell(uint32_t row, uint32_t col);
    // The sheet's markup but the cells.
    pugi::xml_node root() {
        ensureMarkup();
        return dom_.document_element();
    }
    void setPartName(std::string p) { part_ = std::move(p); }
    void setTitleUnchecked(std::string t) { title_ = std::move(t); }
    void writeCommentParts();

private:
    friend class WorkbookEditor;
    // Reads the sheet's markup if not yet read, leaving kept rows as they are.
    void ensureMarkup();
    struct CellsPlace;
    static CellsPlace placeOfCells(std::string_view xml, const std::string& part);
    void loadMarkupAround(std::string_view xml, const CellsPlace& at);
    void loadCells(std::string_view xml, const CellsPlace& at);
    void readKeptRows();
    // The markup before and after the rows.
    std::pair<std::string, std::string> markupAroundRows();
    pugi::xml_node child(const char* local);
    pugi::xml_node ensureChild(const char* local);
    pugi::xml_node firstView(bool create);
    std::string qname(const char* local) const { return prefix_ + local; }
    void changeXf(uint32_t row, uint32_t col, const std::function<void(Xf&)>& f);
    void shift(const Shift& s);
    void shiftAroundCells(const CellEdit& e);  // what shift() moves besides the cells
    void deleteSet(bool rows, std::vector<uint32_t> numbers);
    // What moves with rows besides the cells, for runs of deleted rows
    // (ascending, apart) whose cells are already gone.
    void followDeletedRuns(const std::vector<RowRun>& runs);
    // The same for rows inserted at places (ascending, one per row): every
    // reference follows all runs or places in one pass, as if each had been
    // made on its own from the highest row up.
    void followRowRuns(const std::vector<RowRun>& runs, bool inserted);
    void loadComments();
    std::vector<uint32_t> breaks(const char* elem);
    void addBreaks(const char* elem, std::vector<uint32_t> ids, uint32_t max);
    void expandSharedFormulas();

    // Following an edit of cells (references.cpp).
    enum class Reach : uint8_t { Unknown, Own, Beyond };
    // Whether anything of the sheet, still as its part holds it, may point
    // into another sheet.
    bool partMayReadOtherSheets();
    bool formulasReadBeyond();
    // Cell formulas; returns whether any text or cached value changed.
    bool followCellFormulas(const RefScope& scope, const CellEdit& e);
    // Conditional formats, validation and hyperlinks to places.
    void followSheetFormulas(const RefScope& scope, const CellEdit& e);
    // What sits on this sheet's cells: pictures, comments, tables, pivot tables.
    void followPlacements(const CellEdit& e);
    void followComments(const CellEdit& e);
    void followTables(const CellEdit& e);
    // Merged ranges, rules and links of a moved block.
    void moveSheetStructure(const CellEdit& e);

    WorkbookEditor& book_;
    std::string title_, part_, prefix_;
    bool loaded_ = false;
    pugi::xml_document dom_;
    SheetData data_;
    std::unique_ptr<RawRows> raw_;  // rows kept as written; data_ holds the cells added
    bool commentsLoaded_ = false, commentsChanged_ = false;
    std::map<std::pair<uint32_t, uint32_t>, Comment> comments_;
    std::string commentsPart_, vmlPart_;
    // Size of the XML the cells came from, to size the output in one go.
    size_t sourceXmlSize_ = 0, sourceCells_ = 0;
    Reach partReach_ = Reach::Unknown, formulaReach_ = Reach::Unknown;
    size_t formulaReachAt_ = 0;  // complex cells when formulaReach_ was found
    bool cachesDropped_ = false;
};

class SheetState {
public:
    ~SheetState();

private:
    friend class Worksheet;
    std::unique_ptr<Worksheet> sheet_;
    pugi::xml_document names_;  // the workbook's <definedNames>, if any
};

class WorkbookEditor {
public:
    // Opens an .xlsx. Throws FormatError for anything it cannot read.
    static std::unique_ptr<WorkbookEditor> open(const std::string& path);
    static std::unique_ptr<WorkbookEditor> openMemory(std::string bytes);
    ~WorkbookEditor();

    // Worksheets in workbook order (chart sheets are carried but not listed).
    size_t sheetCount() const { return sheets_.size(); }
    Worksheet& sheet(size_t index);  // throws std::out_of_range
    Worksheet& sheet(const std::string& title);  // throws std::out_of_range
    std::vector<std::string> sheetNames() const;
    size_t indexOf(const Worksheet& ws) const;

    // Throws SheetNameError with the reason when Excel would refuse `title`
    // for `self` (nullptr: a new sheet).
    void checkTitle(const std::string& title, const Worksheet* self) const;
    // Whether another sheet than `self` has `title`, compared without regard
    // to case.
    bool titleUsed(const std::string& title, const Worksheet* self) const;
    // "<title> Copy", "<title> Copy1", ... cut to 31 characters, unused.
    std::string uniqueTitle(const std::string& base) const;
    // `wanted` when no other sheet has it, else `wanted` with the first free
    // number appended (data -> data1, data2, ...), cut to 31 characters.
    // Whether Excel takes the characters is still for setTitle to say.
    std::string numberedTitle(const std::string& wanted, const Worksheet* self = nullptr) const;

    Worksheet& copySheet(Worksheet& source);  // appended last
    // A copy of `source` without the rows of the runs (row, count): the same
    // sheet as copySheet(source) followed by deleting those rows, made from
    // the rows that stay, so that it costs what it keeps rather than what the
    // source holds.
    Worksheet& copySheetWithoutRows(Worksheet& source, std::vector<RowRun> runs);
    Worksheet& createSheet(const std::string& title);  // appended last
    void removeSheet(Worksheet& ws);

    Worksheet& activeSheet();
    void setActiveSheet(Worksheet& ws);

    Styles& styles();
    bool hasNamedStyle(const std::string& name) { return styles().hasNamedStyle(name); }
    void addNamedStyle(const std::string& name, const CellStyle& style) {
        styles().addNamedStyle(name, style);
    }

    bool date1904() const { return date1904_; }
    const std::string& sharedString(uint64_t index);
    // The shared text index of `text` for a cell of type Shared: the entry
    // added for the same text before, or a new entry at the end of the
    // shared texts while fewer than `most` were added (nullopt past that:
    // the caller keeps the text in its cell). Entries the workbook held
    // already are not reused (one may carry formatting of its own). Where
    // texts repeat, a cell then says "<v>12</v>" instead of its text.
    std::optional<uint64_t> sharedStringFor(std::string_view text, size_t most = SIZE_MAX);

    // With `on`, every later save writes each cell's text into the cell
    // itself and leaves out the shared texts part, so that the file holds no
    // text that none of its cells shows (a workbook cut down from a larger
    // one). Formatting inside a shared text (rich text) is not kept then.
    void setTextsInCells(bool on) { textsInCells_ = on; }
    // Sheets whose markup is guessed at this many bytes or more are deflated
    // piece by piece while they are made (faster with two cores, a few per
    // cent larger); smaller ones whole, smaller still.
    void setPiecewiseFrom(size_t bytes, size_t piece = size_t(8) << 20) {
        piecewiseFrom_ = bytes;
        piece_ = piece;
    }

    // Writes the workbook; throws SaveError and leaves the file at `path`
    // unchanged on failure.
    void save(const std::string& path);
    std::string saveToMemory();

    // --- internal ---
    opc::Package& package() { return *pkg_; }
    pugi::xml_node workbookRoot() { return wbDoc_.document_element(); }
    const std::string& workbookPart() const { return wbPart_; }
    void markWorkbookChanged() { wbChanged_ = true; }
    // Defined names: the print titles of a sheet.
    pugi::xml_node definedName(const std::string& name, int localSheetId);
    pugi::xml_node setDefinedName(const std::string& name, int localSheetId, const std::string& text);
    void renameInDefinedNames(const std::string& oldTitle, const std::string& newTitle);
    // The <definedNames> element (empty when there is none), and setting it
    // to a copy of one kept before (removing it for an empty node).
    pugi::xml_node definedNames();
    void setDefinedNames(pugi::xml_node kept);
    int entryIndex(const Worksheet& ws) const;  // position among all <sheet> entries
    // Makes every reference to the cells of `ws` follow the edit, before the
    // cells themselves move (references.cpp).
    void followCellEdit(Worksheet& ws, const CellEdit& e);
    size_t commentSerial(const Worksheet& ws) const { return indexOf(ws) + 1; }

private:
    WorkbookEditor() = default;
    void init();
    void prepareSave();
    pugi::xml_node sheetsNode();
    Worksheet& copySheetOf(Worksheet& source, const std::vector<RowRun>* without);
    std::string cloneOwnedPart(const std::string& part, std::map<std::string, std::string>& done);
    void removeOwnedParts(const std::string& part);
    void dropCalcChain();
    void putTextsInCells();
    void writeSharedStrings();
    bool followInNames(const std::string& title, int entry, const CellEdit& e);
    void followInCharts(const std::string& title, const CellEdit& e);
    void followInPivotCaches(const std::string& title, const CellEdit& e);
    void requestFullCalcOnLoad();

    struct Entry {
        pugi::xml_node node;  // <sheet> in workbook.xml
        Worksheet* ws = nullptr;
    };
    std::unique_ptr<opc::Package> pkg_;
    std::string wbPart_;
    pugi::xml_document wbDoc_;
    std::string wbPrefix_;
    bool wbChanged_ = false, structureChanged_ = false;
    std::vector<std::unique_ptr<Worksheet>> sheets_;
    std::vector<std::unique_ptr<Worksheet>> removed_;
    std::unique_ptr<Styles> styles_;
    std::string stylesPart_, sstPart_;
    bool sstLoaded_ = false;
    std::deque<std::string> sst_;  // a deque: the added texts' slots below point into it
    // The added texts by hash, open addressing (a power of two of slots,
    // at most half of them taken): a look-up for every text cell of a large
    // merge, so one probe into a flat table rather than a chain of nodes.
    struct AddedText {
        size_t hash = 0;
        std::string_view text;
        uint64_t index = UINT64_MAX;  // UINT64_MAX: the slot is free
    };
    std::vector<AddedText> sstAdded_;
    size_t sstAddedCount_ = 0;
    size_t sstInPart_ = 0;  // entries the shared texts part holds (as read or last written)
    bool date1904_ = false;
    bool textsInCells_ = false;
    size_t piecewiseFrom_ = size_t(64) << 20, piece_ = size_t(8) << 20;
    bool recalcOnLoad_ = false;  // formulas or names changed by a cell edit
};

// Column width as the tools set it.
inline std::string columnLetterOf(uint32_t col) { return columnLetter(col); }

}  // namespace tv::formats::xlsx
