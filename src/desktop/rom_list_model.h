// The rows of the main window's ROM list: one row per list entry, holding the entry's index in
// RomListTable and the eleven column texts. Texts stay the bytes the database and the file
// system gave (Shift-JIS, Big5, file-name bytes); they are decoded only to be shown.
//
// Rows are sorted on request only (a column click, a rescan, loading the list cache); rows
// added or filled afterwards stay where they are.
//
// The model can show a part of its rows: those that hold the filter box's text (rom_filter.h),
// and of those the favourites or the recently played games only. Row numbers in this interface
// are positions among the rows shown; the hidden ones keep their place and come back where they
// were.
#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "library/play_store.h"
#include "settings/config.h"

namespace kaplor {

struct ROMDATABASE;

// Display text of database bytes. Shift-JIS and Big5 are decoded strictly first; bytes that are
// not valid in the column's usual encoding are tried in the other one, then shown as well as
// the usual one manages. Big5 goes through Big5-HKSCS, whose table holds the ETEN kana that the
// company names use (plain Big5 maps them to private-use characters that show as nothing).
QString decodeShiftJis(const std::string& bytes);
QString decodeBig5(const std::string& bytes);
// The text shown in `column` for the stored bytes of that column.
QString columnDisplayText(int column, const std::string& bytes);

// The price column as a number: a decimal integer text (blanks around it allowed); anything
// else, the empty text included, counts as 0.
long long priceValue(const std::string& text);

struct RomListRow {
    int entry = -1;                                  // index into RomListTable
    int32_t mapper = 0;                              // the entry's Mapper, for column 1
    std::array<std::string, kListColumns> bytes;     // the texts as stored
    std::array<QString, kListColumns> shown;         // the same, decoded
    std::string filterKey;                           // file name and titles, folded for the filter
    GameKey key;                                     // the image's, once filled (crc 0 before)
    // The collation key of the file name, made when the row joins the model, so that sorting
    // a large list by file name compares bytes instead of collating each pair again. Held by a
    // shared pointer: the key type has no move constructor, and a row that can only be copied
    // would make every growth of the model's row vector copy all its texts.
    std::shared_ptr<const QCollatorSortKey> nameKey;
};
static_assert(std::is_nothrow_move_constructible_v<RomListRow>, "rows are moved, not copied, when the list grows");

// Which rows the list shows (before the filter box's text narrows them further).
enum class RowView { all, favourites, recent };

class RomListModel : public QAbstractTableModel {
public:
    explicit RomListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A row whose caption (column 0) is `name` and whose entry is `entry`; the other columns
    // stay empty until setRowTexts.
    static RomListRow makeRow(const std::string& name, int entry);
    // Columns 1 to 10 of a row from its entry (SetRowTexts).
    static void setRowTexts(RomListRow& row, const ROMDATABASE& entry);

    void clear();
    // Room for `count` rows in all, so that adding up to that many moves no row already held.
    void reserveRows(size_t count) { rows_.reserve(count); }
    // Replaces all rows at once (a scan's or the list cache's).
    void setRows(std::vector<RomListRow> rows);
    // Columns 1 to 10 of the row at display position `row` from its entry.
    void setRowTexts(int row, const ROMDATABASE& entry);
    // The entry behind the row at display position `row`, -1 when there is none.
    int entryAt(int row) const;
    const RomListRow& row(int r) const { return rows_[static_cast<size_t>(shown_[static_cast<size_t>(r)])]; }

    // Orders the rows once by `column`, ascending or descending (lvFileCompare). Selections and
    // other persistent indexes follow their rows.
    void sortRows(int column, bool descending);
    // Puts the rows in the order of `entries` (every row's entry once), as sortRows would have
    // ordered them when the order was worked out elsewhere (the scan thread sorts the names it
    // found). False, and nothing changed, when `entries` does not name every row once.
    bool setEntryOrder(const std::vector<int>& entries);
    // The comparison of two rows in ascending order of `column`: negative, 0 or positive. Equal
    // keys fall back to the entry index so that equal rows keep a fixed order.
    int compareRows(const RomListRow& a, const RomListRow& b, int column) const;

    // The locale the text columns are compared in (the user's by default).
    void setCollationLocale(const QLocale& locale);
    QLocale collationLocale() const { return collator_.locale(); }

    // Appends rows after the others (a scan's, as they come), shown when they pass the filter.
    void appendRows(std::vector<RomListRow> rows);
    // Columns 1 to 10 of the row of `entry`, shown or not. False when no row has that entry.
    bool setEntryTexts(int entry, const ROMDATABASE& filled);
    // The display position of `entry`'s row, -1 when it is hidden or there is none.
    int rowOfEntry(int entry) const;
    // All rows, shown or not, in list order.
    int allRowCount() const { return static_cast<int>(rows_.size()); }
    const RomListRow& anyRow(int position) const { return rows_[static_cast<size_t>(position)]; }

    // The filter box's text (UTF-8 as typed) and the view. Rows that stay shown keep their
    // selection and other persistent indexes; rows that go lose them.
    void setFilterText(const std::string& typed);
    const std::string& filterText() const { return filterText_; }
    void setView(RowView view);
    RowView view() const { return view_; }
    bool narrowed() const { return !filterNeedle_.empty() || view_ != RowView::all; }
    // Applies the filter and view again after rows changed their texts.
    void refresh() { refilter(); }

    // What the play store knows: favourites (a star on the row), play time and last play (the
    // row's tool tip), and the recently played games in order (the recent view).
    void setPlayRecords(std::map<GameKey, PlayRecord> records, std::vector<GameKey> recent);
    const PlayRecord* playRecordOf(const RomListRow& row) const;
    bool isFavourite(const RomListRow& row) const;

private:
    bool passes(const RomListRow& row) const;
    // Shows exactly the rows that pass, as one layout change.
    void refilter();
    void rebuildEntryPositions();
    // Moves the row at position order[i] to position i, keeping the shown rows and the
    // persistent indexes with their rows, and ends the layout change the caller began.
    void applyOrder(const std::vector<int>& order);
    void makeNameKey(RomListRow& row) const {
        row.nameKey = std::make_shared<const QCollatorSortKey>(collator_.sortKey(row.shown[0]));
    }
    RomListRow& shownRow(int r) { return rows_[static_cast<size_t>(shown_[static_cast<size_t>(r)])]; }

    std::vector<RomListRow> rows_;
    // Positions in rows_ of the rows shown, ascending.
    std::vector<int> shown_;
    // The position in rows_ of each entry's row (-1 none).
    std::vector<int> positionOfEntry_;
    QCollator collator_;
    std::string filterText_;
    std::string filterNeedle_;
    RowView view_ = RowView::all;
    std::map<GameKey, PlayRecord> plays_;
    std::vector<GameKey> recent_;
};

}  // namespace kaplor
