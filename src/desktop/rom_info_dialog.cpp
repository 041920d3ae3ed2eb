#include "desktop/rom_info_dialog.h"

#include <QGridLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/rom_image.h"
#include "desktop/dialog_util.h"
#include "desktop/rom_list_model.h"

namespace kaplor {

namespace {

constexpr int kValueWidth = 180;

QString typeText(int code) {
    if (code < 1 || code >= static_cast<int>(TypeCodes.size())) return QString::fromStdString(typeCodeText(code));
    return QString::fromStdString(typeCodeText(code) + " (" + typeNameText(code) + ")");
}

}  // namespace

TfmInfo::TfmInfo(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ROMの情報"));
    QLabel** const values[] = {&lFilename, &lEngName, &lChiName, &lJpnChiName, &lJpnName, &lComName, &lVersion,
                               &lType,     &lYear,    &lPrice,   &lAppend,     &lRomType, &lmapper,  &lmirror,
                               &lPRGnum,   &lCHRnum,  &lissave,  &ltrainer,    &lisfour};
    const char* const captions[] = {"ファイル名",
                                    "英語名",
                                    "中国語名",
                                    "日本語名 (BIG5)",
                                    "日本語名",
                                    "会社名",
                                    "バージョン",
                                    "種別",
                                    "発売年",
                                    "価格",
                                    "追加",
                                    "種類 (1:ROM, 2:FDS)",
                                    "マッパ番号",
                                    "ミラーリング (1 -> 水平(H), 2 -> 垂直(V))",
                                    "PRG バンク数 (ROM: n*16K, FDS; n side)",
                                    "CHR バンク数 (n*8K)",
                                    "SRAMの有無",
                                    "Trainerの有無",
                                    "４画面モード"};
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < 19; ++i) {
        grid->addWidget(new QLabel(QString::fromUtf8(captions[i])), i, 0);
        auto* value = new QLabel(QStringLiteral("test"));
        value->setTextFormat(Qt::PlainText);
        // A fixed width: a longer text is cut off by the label.
        value->setFixedWidth(kValueWidth);
        value->setMinimumHeight(13);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, i, 1);
        *values[i] = value;
    }
    Button1 = new QPushButton(QStringLiteral("ＯＫ"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { done(1); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    resize(372, 409);
}

void TfmInfo::FormShow() {
    const ROMDATABASE& e = entry;
    // A long path loses the middle of its folder, so that the folder's start and the whole file
    // name show (a file name too long by itself loses its own middle); the hint has it whole.
    const QString path = QString::fromStdString(e.FileName);
    const QFontMetrics metrics = lFilename->fontMetrics();
    QString shown = path;
    if (metrics.horizontalAdvance(path) > kValueWidth) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString name = path.mid(slash + 1);
        const int room = kValueWidth - metrics.horizontalAdvance(name);
        shown = slash >= 0 && room > metrics.horizontalAdvance(QStringLiteral("/…/"))
                    ? metrics.elidedText(path.left(slash + 1), Qt::ElideMiddle, room) + name
                    : metrics.elidedText(path, Qt::ElideMiddle, kValueWidth);
    }
    lFilename->setText(shown);
    lFilename->setToolTip(path);
    lEngName->setText(decodeShiftJis(e.EngName));
    lChiName->setText(decodeBig5(e.ChiName));
    lJpnChiName->setText(decodeBig5(e.JpnChiName));
    lJpnName->setText(decodeShiftJis(e.JpnName));
    // Six company names are Big5 byte strings.
    lComName->setText(decodeBig5(companyNameText(e.ComName)));
    lVersion->setText(QString::fromStdString(versionNameText(e.Version)));
    lType->setText(typeText(e.Type));
    lYear->setText(decodeShiftJis(e.Year));
    lPrice->setText(decodeShiftJis(e.Price));
    lAppend->setText(decodeShiftJis(e.Append));
    const std::pair<QLabel*, int32_t> numbers[] = {{lRomType, e.RomType}, {lmapper, e.Mapper}, {lmirror, e.Mirror},
                                                   {lPRGnum, e.PRGnum},   {lCHRnum, e.CHRnum}, {lissave, e.IsSave},
                                                   {ltrainer, e.Trainer}, {lisfour, e.IsFour}};
    for (const auto& [label, value] : numbers) label->setText(QString::number(value));
}

void TfmInfo::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
    centreOnDesktop(this);
}

ROMDATABASE romInfoOfImage(const RomImage& image, const std::string& path) {
    ROMDATABASE e;
    e.FileName = path;
    e.Mapper = image.mapper;
    e.Mirror = image.mirroring;
    e.PRGnum = image.prgCount;
    e.CHRnum = image.chrCount;
    e.IsSave = image.hasBattery;
    e.Trainer = image.hasTrainer;
    e.IsFour = image.fourScreen;
    static_cast<RomCatalogue&>(e) = image;
    e.RomType = image.kind;
    return e;
}

void showRomInfo(QWidget* parent, const ROMDATABASE& entry) {
    TfmInfo dialog(parent);
    dialog.entry = entry;
    execInFront(dialog);
}

void showRomInfo(QWidget* parent, const RomImage& image, const std::string& path) {
    showRomInfo(parent, romInfoOfImage(image, path));
}

}  // namespace kaplor
