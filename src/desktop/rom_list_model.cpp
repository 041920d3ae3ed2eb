#include "desktop/rom_list_model.h"

#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <set>
#include <numeric>

#include "library/rom_database.h"
#include "library/rom_filter.h"
#include "library/rom_list.h"

namespace kaplor {

namespace {

const char* const kColumnCaptions[kListColumns] = {
    "ファイル名", "マッパ番号", "英語名", "中国語名", "日本語名", "日本語名 (BIG5)",
    "会社名", "種別", "バージョン", "発売年", "価格",
};

// A strict decode: false when any byte sequence is not valid in the encoding.
bool decodeStrict(const char* encoding, const std::string& bytes, QString& out) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return false;
    out = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

QString decodeWith(const char* first, const char* second, const std::string& bytes) {
    QString text;
    // Texts of our own (the code tables' "未設定", names taken from file names) are UTF-8, and
    // Shift-JIS or Big5 titles are hardly ever valid UTF-8, so that test comes first.
    if (decodeStrict("UTF-8", bytes, text)) return text;
    if (decodeStrict(first, bytes, text)) return text;
    QString other;
    if (decodeStrict(second, bytes, other)) return other;
    return text;
}

// The favourite's mark in front of the file name: a gold five-pointed star.
QIcon starIcon() {
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 == 0 ? 7.5 : 3.2;
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const QPointF p(8 + radius * std::cos(angle), 8.5 + radius * std::sin(angle));
            if (i == 0)
                star.moveTo(p);
            else
                star.lineTo(p);
        }
        star.closeSubpath();
        painter.setPen(QPen(QColor(0xA0, 0x70, 0x00), 0.8));
        painter.setBrush(QColor(0xFF, 0xC8, 0x20));
        painter.drawPath(star);
        return QIcon(pixmap);
    }();
    return icon;
}

// The row's filter key: its file name and its four titles as shown.
std::string filterKeyOfRow(const RomListRow& r) {
    const QByteArray texts[] = {r.shown[0].toUtf8(), r.shown[2].toUtf8(), r.shown[3].toUtf8(), r.shown[4].toUtf8(),
                                r.shown[5].toUtf8()};
    std::vector<std::string_view> views;
    for (const QByteArray& t : texts) views.emplace_back(t.constData(), static_cast<size_t>(t.size()));
    return filterKeyOf(views);
}

constexpr const char* kShiftJis = "Shift_JIS";
constexpr const char* kBig5 = "Big5-HKSCS";

}  // namespace

QString decodeShiftJis(const std::string& bytes) { return decodeWith(kShiftJis, kBig5, bytes); }
QString decodeBig5(const std::string& bytes) { return decodeWith(kBig5, kShiftJis, bytes); }

QString columnDisplayText(int column, const std::string& bytes) {
    switch (column) {
    case 0: return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    case 3:  // Chinese title
    case 5:  // Japanese title written in Big5
    case 6:  // company names: a few are Big5 bytes
        return decodeBig5(bytes);
    default: return decodeShiftJis(bytes);
    }
}

long long priceValue(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return 0;
    const size_t last = text.find_last_not_of(" \t");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    if (*begin == '+') ++begin;
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end ? value : 0;
}

RomListModel::RomListModel(QObject* parent) : QAbstractTableModel(parent) {
    setCollationLocale(QLocale());
}

void RomListModel::setCollationLocale(const QLocale& locale) {
    collator_ = QCollator(locale);
    collator_.setCaseSensitivity(Qt::CaseSensitive);
    collator_.setNumericMode(false);
    for (RomListRow& r : rows_) makeNameKey(r);
}

int RomListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int RomListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kListColumns; }

QVariant RomListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kListColumns) return {};
    const RomListRow& r = row(index.row());
    if (role == Qt::DisplayRole) return r.shown[static_cast<size_t>(index.column())];
    if (role == Qt::UserRole) return r.entry;
    if (role == Qt::DecorationRole && index.column() == 0 && isFavourite(r)) return starIcon();
    if (role == Qt::ToolTipRole) {
        const PlayRecord* play = playRecordOf(r);
        if (!play || (play->lastPlayed == 0 && play->playSeconds == 0)) return {};
        QString tip = QStringLiteral("プレイ時間: ") + QString::fromStdString(playTimeText(play->playSeconds));
        if (play->lastPlayed > 0) {
            const std::time_t when = play->lastPlayed;
            std::tm local{};
            localtime_r(&when, &local);
            char text[32];
            std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &local);
            tip += QStringLiteral("\n最後に遊んだ日: ") + QString::fromLatin1(text);
        }
        return tip;
    }
    return {};
}

QVariant RomListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kListColumns) return {};
    return QString::fromUtf8(kColumnCaptions[section]);
}

void RomListModel::clear() {
    beginResetModel();
    rows_.clear();
    shown_.clear();
    positionOfEntry_.clear();
    endResetModel();
}

RomListRow RomListModel::makeRow(const std::string& name, int entry) {
    RomListRow r;
    r.entry = entry;
    r.bytes[0] = name;
    r.shown[0] = columnDisplayText(0, name);
    r.filterKey = filterKeyOfRow(r);
    return r;
}

void RomListModel::setRowTexts(RomListRow& r, const ROMDATABASE& entry) {
    const auto texts = romRowTexts(entry);
    r.mapper = entry.Mapper;
    for (size_t c = 1; c < kListColumns; ++c) {
        r.bytes[c] = texts[c];
        r.shown[c] = columnDisplayText(static_cast<int>(c), r.bytes[c]);
    }
    r.filterKey = filterKeyOfRow(r);
    r.key = gameKeyOf(entry);
}

void RomListModel::setRows(std::vector<RomListRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    for (RomListRow& r : rows_) makeNameKey(r);
    rebuildEntryPositions();
    shown_.clear();
    for (size_t p = 0; p < rows_.size(); ++p)
        if (passes(rows_[p])) shown_.push_back(static_cast<int>(p));
    endResetModel();
}

void RomListModel::rebuildEntryPositions() {
    positionOfEntry_.clear();
    for (size_t p = 0; p < rows_.size(); ++p) {
        const int e = rows_[p].entry;
        if (e < 0) continue;
        if (static_cast<size_t>(e) >= positionOfEntry_.size()) positionOfEntry_.resize(static_cast<size_t>(e) + 1, -1);
        positionOfEntry_[static_cast<size_t>(e)] = static_cast<int>(p);
    }
}

void RomListModel::appendRows(std::vector<RomListRow> rows) {
    if (rows.empty()) return;
    const size_t first = rows_.size();
    std::vector<int> passing;
    for (size_t i = 0; i < rows.size(); ++i)
        if (passes(rows[i])) passing.push_back(static_cast<int>(first + i));
    const int firstShown = rowCount();
    if (!passing.empty()) beginInsertRows({}, firstShown, firstShown + static_cast<int>(passing.size()) - 1);
    for (RomListRow& r : rows) {
        makeNameKey(r);
        const int e = r.entry;
        if (e >= 0) {
            if (static_cast<size_t>(e) >= positionOfEntry_.size()) positionOfEntry_.resize(static_cast<size_t>(e) + 1, -1);
            positionOfEntry_[static_cast<size_t>(e)] = static_cast<int>(rows_.size());
        }
        rows_.push_back(std::move(r));
    }
    shown_.insert(shown_.end(), passing.begin(), passing.end());
    if (!passing.empty()) endInsertRows();
}

void RomListModel::setRowTexts(int row, const ROMDATABASE& entry) {
    if (row < 0 || row >= rowCount()) return;
    setRowTexts(shownRow(row), entry);
    emit dataChanged(index(row, 0), index(row, kListColumns - 1), {Qt::DisplayRole});
}

bool RomListModel::setEntryTexts(int entry, const ROMDATABASE& filled) {
    if (entry < 0 || static_cast<size_t>(entry) >= positionOfEntry_.size()) return false;
    const int position = positionOfEntry_[static_cast<size_t>(entry)];
    if (position < 0) return false;
    setRowTexts(rows_[static_cast<size_t>(position)], filled);
    // Whether it is shown changes only at the next refilter, so that a fill does not make rows
    // jump under the user's pointer one at a time.
    if (const int r = rowOfEntry(entry); r >= 0) emit dataChanged(index(r, 0), index(r, kListColumns - 1), {Qt::DisplayRole});
    return true;
}

int RomListModel::rowOfEntry(int entry) const {
    if (entry < 0 || static_cast<size_t>(entry) >= positionOfEntry_.size()) return -1;
    const int position = positionOfEntry_[static_cast<size_t>(entry)];
    if (position < 0) return -1;
    if (!narrowed()) return position;
    const auto it = std::find(shown_.begin(), shown_.end(), position);
    return it == shown_.end() ? -1 : static_cast<int>(it - shown_.begin());
}

int RomListModel::entryAt(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(shown_[static_cast<size_t>(row)])].entry : -1;
}

const PlayRecord* RomListModel::playRecordOf(const RomListRow& r) const {
    if (r.key.crc == 0 && r.key.size == 0) return nullptr;
    const auto it = plays_.find(r.key);
    return it == plays_.end() ? nullptr : &it->second;
}

bool RomListModel::isFavourite(const RomListRow& r) const {
    const PlayRecord* play = playRecordOf(r);
    return play && play->favourite;
}

bool RomListModel::passes(const RomListRow& r) const {
    if (view_ == RowView::favourites && !isFavourite(r)) return false;
    if (view_ == RowView::recent && std::find(recent_.begin(), recent_.end(), r.key) == recent_.end()) return false;
    return filterKeyMatches(r.filterKey, filterNeedle_);
}

void RomListModel::setFilterText(const std::string& typed) {
    if (typed == filterText_) return;
    filterText_ = typed;
    filterNeedle_ = filterNeedleOf(typed);
    refilter();
}

void RomListModel::setView(RowView view) {
    if (view == view_) return;
    view_ = view;
    refilter();
}

void RomListModel::setPlayRecords(std::map<GameKey, PlayRecord> records, std::vector<GameKey> recent) {
    plays_ = std::move(records);
    recent_ = std::move(recent);
    if (view_ != RowView::all)
        refilter();
    else if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole, Qt::ToolTipRole});
}

void RomListModel::refilter() {
    std::vector<int> next;
    next.reserve(narrowed() ? rows_.size() / 4 : rows_.size());
    for (size_t p = 0; p < rows_.size(); ++p)
        if (passes(rows_[p])) next.push_back(static_cast<int>(p));
    // The recent view lists the games newest first; every other view keeps the list order.
    if (view_ == RowView::recent) {
        std::stable_sort(next.begin(), next.end(), [&](int a, int b) {
            const auto ra = std::find(recent_.begin(), recent_.end(), rows_[static_cast<size_t>(a)].key);
            const auto rb = std::find(recent_.begin(), recent_.end(), rows_[static_cast<size_t>(b)].key);
            return ra < rb;
        });
    }
    if (next == shown_) return;
    emit layoutAboutToBeChanged();
    std::vector<int> newRowOf(rows_.size(), -1);
    for (size_t r = 0; r < next.size(); ++r) newRowOf[static_cast<size_t>(next[r])] = static_cast<int>(r);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) {
        const int position = i.row() < static_cast<int>(shown_.size()) ? shown_[static_cast<size_t>(i.row())] : -1;
        const int r = position >= 0 ? newRowOf[static_cast<size_t>(position)] : -1;
        after.push_back(r >= 0 ? index(r, i.column()) : QModelIndex());
    }
    shown_ = std::move(next);
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

int RomListModel::compareRows(const RomListRow& a, const RomListRow& b, int column) const {
    int result = 0;
    const auto c = static_cast<size_t>(column);
    switch (column) {
    case 1: result = a.mapper < b.mapper ? -1 : a.mapper > b.mapper ? 1 : 0; break;
    case 4: result = a.bytes[c].compare(b.bytes[c]); break;  // byte by byte, unsigned
    case 10: {
        const long long pa = priceValue(a.bytes[c]);
        const long long pb = priceValue(b.bytes[c]);
        result = pa < pb ? -1 : pa > pb ? 1 : 0;
        break;
    }
    default: result = collator_.compare(a.shown[c], b.shown[c]); break;
    }
    if (result != 0) return result;
    return a.entry < b.entry ? -1 : a.entry > b.entry ? 1 : 0;
}

void RomListModel::sortRows(int column, bool descending) {
    if (column < 0 || column >= kListColumns) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    // The file name column compares the rows' collation keys: the same order as the collator's
    // (Qt guarantees it), found without collating each pair.
    const bool byNameKey = column == 0 && std::all_of(rows_.begin(), rows_.end(), [](const RomListRow& r) { return r.nameKey != nullptr; });
    const auto compare = [&](const RomListRow& a, const RomListRow& b) {
        if (!byNameKey) return compareRows(a, b, column);
        const int result = a.nameKey->compare(*b.nameKey);
        if (result != 0) return result;
        return a.entry < b.entry ? -1 : a.entry > b.entry ? 1 : 0;
    };
    std::sort(order.begin(), order.end(), [&](int x, int y) {
        const RomListRow& a = rows_[static_cast<size_t>(x)];
        const RomListRow& b = rows_[static_cast<size_t>(y)];
        return descending ? compare(b, a) < 0 : compare(a, b) < 0;
    });
    applyOrder(order);
}

bool RomListModel::setEntryOrder(const std::vector<int>& entries) {
    if (entries.size() != rows_.size()) return false;
    std::vector<int> order;
    order.reserve(entries.size());
    std::vector<char> seen(rows_.size(), 0);
    for (int e : entries) {
        if (e < 0 || static_cast<size_t>(e) >= positionOfEntry_.size()) return false;
        const int p = positionOfEntry_[static_cast<size_t>(e)];
        if (p < 0 || seen[static_cast<size_t>(p)]) return false;
        seen[static_cast<size_t>(p)] = 1;
        order.push_back(p);
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    applyOrder(order);
    return true;
}

void RomListModel::applyOrder(const std::vector<int>& order) {
    std::vector<int> newPosition(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) newPosition[static_cast<size_t>(order[i])] = static_cast<int>(i);
    // The rows are moved into their places along the cycles of the permutation, inside the
    // vector they are in: a second vector of a large list's rows would be fresh memory that
    // the step must fault in page by page.
    std::vector<char> placed(rows_.size(), 0);
    for (size_t start = 0; start < order.size(); ++start) {
        if (placed[start]) continue;
        RomListRow first = std::move(rows_[start]);
        size_t to = start;
        for (;;) {
            placed[to] = 1;
            const size_t from = static_cast<size_t>(order[to]);
            if (from == start) {
                rows_[to] = std::move(first);
                break;
            }
            rows_[to] = std::move(rows_[from]);
            to = from;
        }
    }
    rebuildEntryPositions();
    // The rows shown stay the same ones, now in the new order (the recent view keeps its own).
    std::vector<int> oldShown = shown_;
    std::vector<int> newRowOf(rows_.size(), -1);
    if (view_ == RowView::recent) {
        for (int& p : shown_) p = newPosition[static_cast<size_t>(p)];
    } else {
        std::vector<char> isShown(rows_.size(), 0);
        for (int p : oldShown) isShown[static_cast<size_t>(newPosition[static_cast<size_t>(p)])] = 1;
        shown_.clear();
        for (size_t p = 0; p < rows_.size(); ++p)
            if (isShown[p]) shown_.push_back(static_cast<int>(p));
    }
    for (size_t r = 0; r < shown_.size(); ++r) newRowOf[static_cast<size_t>(shown_[r])] = static_cast<int>(r);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) {
        const int oldPosition = oldShown[static_cast<size_t>(i.row())];
        after.push_back(index(newRowOf[static_cast<size_t>(newPosition[static_cast<size_t>(oldPosition)])], i.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace kaplor
