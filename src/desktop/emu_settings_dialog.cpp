#include "desktop/emu_settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/form_widgets.h"

namespace kaplor {

// One of the 64 colour squares of the palette editor.
class PaletteSwatch : public QWidget {
  public:
    PaletteSwatch(int colour, std::function<void(int)> pressed, QWidget* parent)
        : QWidget(parent), colour_(colour), pressed_(std::move(pressed)) {
        setObjectName(QStringLiteral("Shape%1").arg(colour + 1));
        setProperty("tag", colour);
        setFixedSize(24, 24);
        setToolTip(QString::number(colour));
    }
    void setColour(const QColor& c) {
        fill_ = c;
        update();
    }
    QColor colour() const { return fill_; }
    void setSelected(bool on) {
        selected_ = on;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), fill_);
        p.setPen(selected_ ? QPen(Qt::red, 3) : QPen(Qt::black, 1));
        p.drawRect(selected_ ? rect().adjusted(1, 1, -2, -2) : rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) pressed_(colour_);
    }

  private:
    int colour_;
    std::function<void(int)> pressed_;
    QColor fill_ = Qt::black;
    bool selected_ = false;
};

// How a control shows a value and gives it back.
struct TfmEmuSet::Binding {
    enum Kind {
        kCheck,   // ticked <-> nonzero, read back as 1 or 0
        kTrack,   // track bar position
        kItem,    // radio group: item + offset
        kChoice,  // radio group of two values: item 0 <-> first, item 1 <-> anything else
        kAutoFix, // radio pair: 0 <-> automatic, anything else <-> fixed (read back as 1)
    } kind;
    int32_t Configuration::*field;
    QWidget* control;
    QWidget* second = nullptr; // kAutoFix: the "fixed" button
    int first = 0;             // kItem: offset; kChoice: the value of item 0
    int other = 0;             // kChoice: the value of item 1
};

namespace {

const QStringList kScanlineItems = {
    QStringLiteral("スキャンライン無し"), QStringLiteral("100% スキャンライン"),
    QStringLiteral("75% スキャンライン"), QStringLiteral("50% スキャンライン"),
    QStringLiteral("25% スキャンライン")};
const QStringList kEngineItems = {QStringLiteral("エンジン１"), QStringLiteral("エンジン２")};
const QStringList kFrequencyItems = {QStringLiteral("22050"), QStringLiteral("44100")};
const QStringList kSizeItems = {QStringLiteral("256 X 240"), QStringLiteral("512 X 480")};
const QString kSprite8Text = QStringLiteral("１スキャンライン毎に最大８個のスプライト表示制限");

QCheckBox* makeCheck(const QString& name, const QString& text) {
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    return box;
}

QRadioButton* makeRadio(const QString& name, const QString& text) {
    auto* button = new QRadioButton(text);
    button->setObjectName(name);
    return button;
}

// A track bar with its end captions below it ("小" ... "大", or three captions for the sound
// effect), under a caption.
QWidget* captionedTrackBar(const QString& caption, QSlider* bar, const QStringList& ends) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(new QLabel(caption));
    v->addWidget(bar);
    auto* row = new QHBoxLayout;
    for (int i = 0; i < ends.size(); ++i) {
        if (i > 0) row->addStretch();
        row->addWidget(new QLabel(ends[i]));
    }
    v->addLayout(row);
    return box;
}

bool isUserPalette(int n) {
    return n == 0 || n == 1;
}

// The layout of a column of moderate width at the left of `page`, for tabs with few controls.
QVBoxLayout* narrowColumn(QWidget* page) {
    auto* column = new QWidget;
    column->setMaximumWidth(460);
    auto* row = new QHBoxLayout(page);
    row->addWidget(column);
    row->addStretch();
    return new QVBoxLayout(column);
}

} // namespace

TfmEmuSet::TfmEmuSet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmEmuSet"));
    setWindowTitle(QStringLiteral("エミュレータの設定"));
    auto* pages = new QTabWidget;
    pages->setObjectName(QStringLiteral("pcEmuSet"));
    pages->setUsesScrollButtons(false);
    buildPreviewTab(pages);
    buildScreenTab(pages);
    buildSoundTab(pages);
    buildOtherTab(pages);
    buildNsfTab(pages);
    buildPaletteTab(pages);

    auto* body = new QVBoxLayout;
    body->addWidget(pages);
    finishDialog(this, body, QStringLiteral("bOK"), QStringLiteral("bCancel"));

    choosePaletteFile = [this](bool save) {
        QFileDialog dialog(this, save ? QStringLiteral("パレット保存") : QStringLiteral("パレット読出"),
                           QString::fromStdString(ProgramFolder), QStringLiteral("パレットファイル (*.pal)"));
        dialog.setObjectName(save ? QStringLiteral("sdPal") : QStringLiteral("odPal"));
        dialog.setDefaultSuffix(QStringLiteral("pal"));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().first();
    };
}

TfmEmuSet::~TfmEmuSet() = default;

QWidget* TfmEmuSet::frameSkipGroup(const QString& prefix, const QString& title, int32_t Configuration::*mode,
                                   int32_t Configuration::*maximum, int32_t Configuration::*fixed) {
    auto* group = new QGroupBox(title);
    auto* grid = new QGridLayout(group);
    QRadioButton* automatic =
        makeRadio(QStringLiteral("rb%1Auto").arg(prefix), QStringLiteral("自動フレームスキップ"));
    QRadioButton* fix =
        makeRadio(QStringLiteral("rb%1Fix").arg(prefix), QStringLiteral("フレームスキップ数固定"));
    QSlider* maxBar = makeTrackBar(QStringLiteral("tb%1MaxSkip").arg(prefix), 1, 10);
    QSlider* fixBar = makeTrackBar(QStringLiteral("tb%1FixSkip").arg(prefix), 0, 9);
    QLabel* maxLabel = makeLabel(QStringLiteral("l%1MaxSkip").arg(prefix), QStringLiteral("5"));
    QLabel* fixLabel = makeLabel(QStringLiteral("l%1FixSkip").arg(prefix), QStringLiteral("0"));
    for (QLabel* l : {maxLabel, fixLabel})
        l->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00")));
    followTrackBar(maxBar, maxLabel);
    followTrackBar(fixBar, fixLabel);
    grid->addWidget(automatic, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("最大フレームスキップ数")), 1, 0);
    grid->addWidget(maxBar, 1, 1);
    grid->addWidget(maxLabel, 1, 2);
    grid->addWidget(fix, 2, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("フレームスキップ数")), 3, 0);
    grid->addWidget(fixBar, 3, 1);
    grid->addWidget(fixLabel, 3, 2);
    grid->setColumnMinimumWidth(1, 140);
    bindings_.push_back({Binding::kAutoFix, mode, automatic, fix});
    bindings_.push_back({Binding::kTrack, maximum, maxBar});
    bindings_.push_back({Binding::kTrack, fixed, fixBar});
    return group;
}

void TfmEmuSet::buildPreviewTab(QTabWidget* pages) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsPreview"));
    auto* v = new QVBoxLayout(page);
    v->addWidget(frameSkipGroup(QStringLiteral("Pre"), QStringLiteral("フレームスキップの設定"),
                                &Configuration::previewFrameSkipMode, &Configuration::previewMaxFrameSkip,
                                &Configuration::previewFixFrameSkip));
    QCheckBox* display8 = makeCheck(QStringLiteral("cbPreDisplay8"), QStringLiteral("256 X 240"));
    QCheckBox* sprite8 = makeCheck(QStringLiteral("cbPreSprite8"), kSprite8Text);
    v->addWidget(display8);
    v->addWidget(sprite8);
    v->addStretch();
    bindings_.push_back({Binding::kCheck, &Configuration::previewDisplay8, display8});
    bindings_.push_back({Binding::kCheck, &Configuration::previewSprites8, sprite8});
    pages->addTab(page, QStringLiteral("プレビュー設定"));
}

void TfmEmuSet::buildScreenTab(QTabWidget* pages) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsScreen"));
    auto* grid = new QGridLayout(page);

    auto* full = new QGroupBox(QStringLiteral("全画面表示モードの設定"));
    auto* fv = new QVBoxLayout(full);
    auto* fsMode = new RadioGroup(QStringLiteral("rgNesFSMode"), QStringLiteral("解像度"),
                                  {QStringLiteral("320 X 240"), QStringLiteral("640 X 480")}, 2);
    auto* fcMode = new RadioGroup(QStringLiteral("rgNesFCMode"), QStringLiteral("色数"),
                                  {QStringLiteral("8 ビット"), QStringLiteral("16 ビット")}, 2);
    QCheckBox* vsync = makeCheck(QStringLiteral("cbNesFVsync"), QStringLiteral("Vsyncを使用"));
    QCheckBox* fullIp = makeCheck(QStringLiteral("cbNesFIp"), QStringLiteral("水平インタポレーション"));
    auto* fullSl =
        new RadioGroup(QStringLiteral("rgNesFSl"), QStringLiteral("スキャンラインモード"), kScanlineItems, 2);
    auto* fullModes = new QHBoxLayout;
    fullModes->addWidget(fsMode);
    fullModes->addWidget(fcMode);
    fv->addLayout(fullModes);
    fv->addWidget(vsync);
    fv->addWidget(fullIp);
    fv->addWidget(fullSl);
    fv->addWidget(frameSkipGroup(QStringLiteral("NesF"), QStringLiteral("フレームスキップの設定"),
                                 &Configuration::fullscreenFrameSkipMode,
                                 &Configuration::fullscreenMaxFrameSkip,
                                 &Configuration::fullscreenFixFrameSkip));
    fv->addStretch();
    bindings_.push_back({Binding::kItem, &Configuration::fullscreenScreenMode, fsMode, nullptr, 1});
    bindings_.push_back({Binding::kChoice, &Configuration::fullscreenColorMode, fcMode, nullptr, 8, 16});
    bindings_.push_back({Binding::kCheck, &Configuration::fullscreenVsync, vsync});
    bindings_.push_back({Binding::kCheck, &Configuration::fullscreenInterpolation, fullIp});
    bindings_.push_back({Binding::kItem, &Configuration::fullscreenScanline, fullSl});

    auto* window = new QGroupBox(QStringLiteral("ウインドウモードの設定"));
    auto* wv = new QVBoxLayout(window);
    auto* wSize =
        new RadioGroup(QStringLiteral("rgNesNWSize"), QStringLiteral("ウインドウサイズ"), kSizeItems, 2);
    auto* sSize = new RadioGroup(QStringLiteral("rgNesNSSize"), QStringLiteral("表示サイズ"), kSizeItems, 2);
    QCheckBox* windowIp = makeCheck(QStringLiteral("cbNesNIp"), QStringLiteral("水平インタポレーション"));
    auto* windowSl =
        new RadioGroup(QStringLiteral("rgNesNSl"), QStringLiteral("スキャンラインモード"), kScanlineItems, 2);
    auto* sizes = new QHBoxLayout;
    sizes->addWidget(wSize);
    sizes->addWidget(sSize);
    wv->addLayout(sizes);
    wv->addWidget(windowIp);
    wv->addWidget(windowSl);
    wv->addWidget(frameSkipGroup(QStringLiteral("NesN"), QStringLiteral("フレームスキップの設定"),
                                 &Configuration::windowFrameSkipMode, &Configuration::windowMaxFrameSkip,
                                 &Configuration::windowFixFrameSkip));
    wv->addStretch();
    bindings_.push_back({Binding::kItem, &Configuration::windowSize, wSize, nullptr, 1});
    bindings_.push_back({Binding::kItem, &Configuration::windowSurfaceSize, sSize, nullptr, 1});
    bindings_.push_back({Binding::kCheck, &Configuration::windowInterpolation, windowIp});
    bindings_.push_back({Binding::kItem, &Configuration::windowScanline, windowSl});

    QCheckBox* startFull = makeCheck(QStringLiteral("cbNesF"), QStringLiteral("全画面モードで起動"));
    QCheckBox* display8 = makeCheck(QStringLiteral("cbNesDisplay8"), QStringLiteral("256 X 240"));
    QCheckBox* sprite8 = makeCheck(QStringLiteral("cbNesSprite8"), kSprite8Text);
    bindings_.push_back({Binding::kCheck, &Configuration::defaultScreenMode, startFull});
    bindings_.push_back({Binding::kCheck, &Configuration::display8, display8});
    bindings_.push_back({Binding::kCheck, &Configuration::sprites8, sprite8});

    grid->addWidget(full, 0, 0);
    grid->addWidget(window, 0, 1);
    auto* checks = new QHBoxLayout;
    checks->addWidget(startFull);
    checks->addWidget(display8);
    checks->addStretch();
    grid->addLayout(checks, 1, 0, 1, 2);
    grid->addWidget(sprite8, 2, 0, 1, 2);
    pages->addTab(page, QStringLiteral("画面設定"));
}

void TfmEmuSet::buildSoundTab(QTabWidget* pages) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsSound"));
    QVBoxLayout* v = narrowColumn(page);
    QCheckBox* enable = makeCheck(QStringLiteral("cbNesSoundEnable"), QStringLiteral("サウンドを使用"));
    auto* freq =
        new RadioGroup(QStringLiteral("rgNesSoundFreq"), QStringLiteral("周波数"), kFrequencyItems, 2);
    QSlider* buffer = makeTrackBar(QStringLiteral("tbNesSoundBuffer"), 0, 10);
    auto* engine = new RadioGroup(QStringLiteral("rgNesSoundMode"), QStringLiteral("サウンドエンジンの選択"),
                                  kEngineItems, 2);
    QSlider* effect = makeTrackBar(QStringLiteral("tbNesSoundEffect"), 0, 2);
    v->addWidget(enable);
    v->addWidget(freq);
    v->addWidget(captionedTrackBar(QStringLiteral("バッファサイズ"), buffer,
                                   {QStringLiteral("小"), QStringLiteral("大")}));
    v->addWidget(engine);
    v->addWidget(
        captionedTrackBar(QStringLiteral("サウンド効果"), effect,
                          {QStringLiteral("柔い音"), QStringLiteral("標準"), QStringLiteral("鋭い音")}));
    v->addStretch();
    bindings_.push_back({Binding::kCheck, &Configuration::soundEnable, enable});
    bindings_.push_back({Binding::kChoice, &Configuration::soundFrequency, freq, nullptr, 22050, 44100});
    bindings_.push_back({Binding::kTrack, &Configuration::soundBufferSize, buffer});
    bindings_.push_back({Binding::kItem, &Configuration::soundEngineMode, engine});
    bindings_.push_back({Binding::kTrack, &Configuration::soundEffect, effect});
    pages->addTab(page, QStringLiteral("サウンド設定"));
}

void TfmEmuSet::buildOtherTab(QTabWidget* pages) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsOther"));
    QVBoxLayout* v = narrowColumn(page);
    QCheckBox* cheat = makeCheck(QStringLiteral("cbNesCheatEnable"),
                                 QStringLiteral("ゲーム起動時にチートファイルを読み込んで自動設定"));
    auto* shot =
        new RadioGroup(QStringLiteral("rgNesScreenShot"), QStringLiteral("スクリーンショットの保存サイズ"),
                       {QStringLiteral("256 X 224"), QStringLiteral("256 X 240")}, 2);
    // The machine games start on (from the next game start): the specified line machine, or
    // the cycle-exact one that behaves as the real console does.
    auto* machine = new RadioGroup(QStringLiteral("rgMachine"), QStringLiteral("マシン (次のゲーム起動から)"),
                                   {QStringLiteral("classic: 従来のマシン"),
                                    QStringLiteral("accurate: 実機どおりのサイクル単位のマシン (重い)")},
                                   1);
    // The MMC3 counter of the accurate machine: revision B (most cartridges) signals an IRQ at
    // every clock that leaves the counter at 0; revision A not when a 0 was reloaded with 0.
    auto* revision = new RadioGroup(QStringLiteral("rgMmc3Revision"),
                                    QStringLiteral("MMC3 のリビジョン (accurate のみ)"),
                                    {QStringLiteral("B (ほとんどのカートリッジ)"), QStringLiteral("A (初期のカートリッジ)")}, 2);
    v->addWidget(cheat);
    v->addWidget(shot);
    v->addWidget(machine);
    v->addWidget(revision);
    v->addStretch();
    bindings_.push_back({Binding::kCheck, &Configuration::cheatEnable, cheat});
    bindings_.push_back({Binding::kItem, &Configuration::screenShotFormat, shot});
    bindings_.push_back({Binding::kItem, &Configuration::machine, machine});
    bindings_.push_back({Binding::kItem, &Configuration::mmc3RevisionA, revision});
    pages->addTab(page, QStringLiteral("その他の設定"));
}

void TfmEmuSet::buildNsfTab(QTabWidget* pages) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsNsf"));
    QVBoxLayout* v = narrowColumn(page);
    auto* freq =
        new RadioGroup(QStringLiteral("rgNsfSoundFreq"), QStringLiteral("周波数"), kFrequencyItems, 2);
    auto* engine = new RadioGroup(QStringLiteral("rgNsfSoundMode"), QStringLiteral("サウンドエンジンの選択"),
                                  kEngineItems, 2);
    QSlider* effect = makeTrackBar(QStringLiteral("tbNsfSoundEffect"), 0, 2);
    v->addWidget(freq);
    v->addWidget(engine);
    v->addWidget(
        captionedTrackBar(QStringLiteral("サウンド効果"), effect,
                          {QStringLiteral("柔い音"), QStringLiteral("標準"), QStringLiteral("鋭い音")}));
    v->addStretch();
    bindings_.push_back({Binding::kChoice, &Configuration::nsfSoundFrequency, freq, nullptr, 22050, 44100});
    bindings_.push_back({Binding::kItem, &Configuration::nsfSoundEngineMode, engine});
    bindings_.push_back({Binding::kTrack, &Configuration::nsfSoundEffect, effect});
    pages->addTab(page, QStringLiteral("ＮＳＦ設定"));
}

void TfmEmuSet::buildPaletteTab(QTabWidget* pages) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsPalette"));
    auto* v = new QVBoxLayout(page);
    v->addWidget(new QLabel(QStringLiteral("パレットエディタ (パレット０と１のみ変更可能)")));

    auto* select = new QHBoxLayout;
    tbPalSelect_ = makeTrackBar(QStringLiteral("tbPalSelect"), 0, 9);
    tbPalSelect_->setMinimumWidth(200);
    lPalSelect_ = makeLabel(QStringLiteral("lPalSelect"), QStringLiteral("0"));
    select->addWidget(new QLabel(QStringLiteral("パレット選択")));
    select->addWidget(tbPalSelect_);
    select->addWidget(lPalSelect_);
    select->addWidget(new QLabel(QStringLiteral("(パレット０と１はユーザーパレット)")));
    select->addStretch();
    v->addLayout(select);
    bindings_.push_back({Binding::kTrack, &Configuration::paletteNumber, tbPalSelect_});
    connect(tbPalSelect_, &QSlider::valueChanged, this, [this] { tbPalSelectChange(); });

    auto* shapes = new QGridLayout;
    shapes->setSpacing(2);
    for (int k = 0; k < kPaletteColours; ++k) {
        swatches_[static_cast<size_t>(k)] = new PaletteSwatch(
            k, [this](int c) { Shape1MouseDown(c); }, page);
        shapes->addWidget(swatches_[static_cast<size_t>(k)], k / 16, k % 16);
    }
    auto* shapeRow = new QHBoxLayout;
    shapeRow->addLayout(shapes);
    shapeRow->addStretch();
    v->addLayout(shapeRow);

    auto* edit = new QGridLayout;
    lSelColor_ = makeLabel(QStringLiteral("lSelColor"), QStringLiteral("0"));
    edit->addWidget(new QLabel(QStringLiteral("色の選択")), 0, 0);
    edit->addWidget(lSelColor_, 0, 1);
    const QString names[3] = {QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")};
    const QString captions[3] = {QStringLiteral("赤"), QStringLiteral("緑"), QStringLiteral("青")};
    for (int c = 0; c < 3; ++c) {
        tbRgb_[c] = makeTrackBar(QStringLiteral("tb") + names[c], 0, 255);
        tbRgb_[c]->setTickPosition(QSlider::NoTicks);
        tbRgb_[c]->setPageStep(16);
        tbRgb_[c]->setMinimumWidth(256);
        lRgb_[c] = makeLabel(QStringLiteral("l") + names[c], QStringLiteral("0"));
        lRgb_[c]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000")));
        edit->addWidget(new QLabel(captions[c]), c + 1, 0);
        edit->addWidget(tbRgb_[c], c + 1, 1);
        edit->addWidget(lRgb_[c], c + 1, 2);
    }
    connect(tbRgb_[0], &QSlider::valueChanged, this, &TfmEmuSet::tbRChange);
    connect(tbRgb_[1], &QSlider::valueChanged, this, &TfmEmuSet::tbGChange);
    connect(tbRgb_[2], &QSlider::valueChanged, this, &TfmEmuSet::tbBChange);

    auto* buttons = new QGridLayout;
    const struct {
        const char* name;
        QString text;
        void (TfmEmuSet::*click)();
    } buttonRows[] = {
        {"bOpenPal", QStringLiteral("パレット読出"), &TfmEmuSet::bOpenPalClick},
        {"bSavePal", QStringLiteral("パレット保存"), &TfmEmuSet::bSavePalClick},
        {"bCopy0", QStringLiteral("パレット0に複写"), &TfmEmuSet::bCopy0Click},
        {"bCopy1", QStringLiteral("パレット1に複写"), &TfmEmuSet::bCopy1Click},
    };
    int i = 0;
    for (const auto& row : buttonRows) {
        auto* b = new QPushButton(row.text);
        b->setObjectName(QString::fromLatin1(row.name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, row.click);
        buttons->addWidget(b, i / 2, i % 2);
        if (i == 0) bOpenPal_ = b;
        ++i;
    }
    auto* lower = new QHBoxLayout;
    lower->addLayout(edit);
    lower->addSpacing(16);
    lower->addLayout(buttons);
    lower->addStretch();
    v->addLayout(lower);
    v->addStretch();
    pages->addTab(page, QStringLiteral("パレット設定"));
}

void TfmEmuSet::copyIn(const Configuration& cfg, const std::string& programFolder) {
    values = cfg;
    ProgramFolder = programFolder;
    savedUserPalettes_ = {PaletteTables[0], PaletteTables[1]};
    FormShow();
}

void TfmEmuSet::copyOut(Configuration& cfg) {
    FormClose();
    for (const Binding& b : bindings_)
        cfg.*b.field = values.*b.field;
}

void TfmEmuSet::restoreUserPalettes() const {
    PaletteTables[0] = savedUserPalettes_[0];
    PaletteTables[1] = savedUserPalettes_[1];
}

void TfmEmuSet::FormShow() {
    selectedColour_ = 0;
    for (const Binding& b : bindings_) {
        const int32_t value = values.*b.field;
        switch (b.kind) {
        case Binding::kCheck: static_cast<QCheckBox*>(b.control)->setChecked(value != 0); break;
        case Binding::kTrack: {
            // The same position again still has to refresh what follows it (labels, swatches).
            auto* bar = static_cast<QSlider*>(b.control);
            if (bar->value() == std::clamp(value, bar->minimum(), bar->maximum()))
                emit bar->valueChanged(bar->value());
            else
                bar->setValue(value);
            break;
        }
        case Binding::kItem: {
            // A value outside the items shows the nearest one, so OK never stores "no item".
            auto* group = static_cast<RadioGroup*>(b.control);
            group->setItemIndex(std::clamp(value - b.first, 0, group->count() - 1));
            break;
        }
        case Binding::kChoice:
            static_cast<RadioGroup*>(b.control)->setItemIndex(value == b.first ? 0 : 1);
            break;
        case Binding::kAutoFix:
            static_cast<QRadioButton*>(value == 0 ? b.control : b.second)->setChecked(true);
            break;
        }
    }
    lSelColor_->setNum(0);
    // tbPalSelect's refresh above painted the swatches and put swatch 0 on the sliders.
    for (int k = 0; k < kPaletteColours; ++k)
        swatches_[static_cast<size_t>(k)]->setSelected(k == 0);
    showSelectedColour();
}

void TfmEmuSet::FormClose() {
    for (const Binding& b : bindings_) {
        int32_t& value = values.*b.field;
        switch (b.kind) {
        case Binding::kCheck: value = static_cast<QCheckBox*>(b.control)->isChecked() ? 1 : 0; break;
        case Binding::kTrack: value = static_cast<QSlider*>(b.control)->value(); break;
        case Binding::kItem: value = static_cast<RadioGroup*>(b.control)->itemIndex() + b.first; break;
        case Binding::kChoice:
            value = static_cast<RadioGroup*>(b.control)->itemIndex() == 0 ? b.first : b.other;
            break;
        case Binding::kAutoFix: value = static_cast<QRadioButton*>(b.control)->isChecked() ? 0 : 1; break;
        }
    }
}

int TfmEmuSet::selectedPalette() const {
    return tbPalSelect_->value();
}

QColor TfmEmuSet::swatchColour(int colour) const {
    return swatches_.at(static_cast<size_t>(colour))->colour();
}

void TfmEmuSet::tbPalSelectChange() {
    const int n = selectedPalette();
    const PaletteTable& table = PaletteTables[static_cast<size_t>(n)];
    for (int k = 0; k < kPaletteColours; ++k) {
        const PaletteEntry& e = table[static_cast<size_t>(k)];
        swatches_[static_cast<size_t>(k)]->setColour(QColor(e.red, e.green, e.blue));
    }
    lPalSelect_->setNum(n);
    showSelectedColour();
    const bool editable = isUserPalette(n);
    bOpenPal_->setEnabled(editable);
    for (QSlider* bar : tbRgb_)
        bar->setEnabled(editable);
}

void TfmEmuSet::showSelectedColour() {
    const PaletteEntry& e =
        PaletteTables[static_cast<size_t>(selectedPalette())][static_cast<size_t>(selectedColour_)];
    const int rgb[3] = {e.red, e.green, e.blue};
    for (int c = 0; c < 3; ++c) {
        // Moving a slider by hand edits the palette; showing a colour must not.
        const QSignalBlocker hold(tbRgb_[c]);
        tbRgb_[c]->setValue(rgb[c]);
        lRgb_[c]->setNum(rgb[c]);
    }
}

void TfmEmuSet::Shape1MouseDown(int colour) {
    if (colour < 0 || colour >= kPaletteColours) return;
    swatches_[static_cast<size_t>(selectedColour_)]->setSelected(false);
    selectedColour_ = colour;
    swatches_[static_cast<size_t>(colour)]->setSelected(true);
    lSelColor_->setNum(colour);
    showSelectedColour();
}

void TfmEmuSet::componentChanged(int component, int value) {
    lRgb_[component]->setNum(value);
    swatches_[static_cast<size_t>(selectedColour_)]->setColour(
        QColor(tbRgb_[0]->value(), tbRgb_[1]->value(), tbRgb_[2]->value()));
    const int n = selectedPalette();
    if (isUserPalette(n)) setPaletteComponent(n, selectedColour_, component, static_cast<uint8_t>(value));
}

void TfmEmuSet::tbRChange(int value) {
    componentChanged(0, value);
}
void TfmEmuSet::tbGChange(int value) {
    componentChanged(1, value);
}
void TfmEmuSet::tbBChange(int value) {
    componentChanged(2, value);
}

void TfmEmuSet::bOpenPalClick() {
    const int n = selectedPalette();
    if (!isUserPalette(n)) return;
    const QString path = choosePaletteFile(false);
    if (path.isEmpty()) return;
    readPaletteFile(path.toStdString(), n);
    tbPalSelectChange();
}

void TfmEmuSet::bSavePalClick() {
    const QString path = choosePaletteFile(true);
    if (!path.isEmpty()) writePaletteFile(path.toStdString(), selectedPalette());
}

// The swatches keep showing the selected palette; a copy onto it changes nothing they show.
void TfmEmuSet::bCopy0Click() {
    copyPalette(selectedPalette(), 0);
}
void TfmEmuSet::bCopy1Click() {
    copyPalette(selectedPalette(), 1);
}

bool showEmuSetDialog(QWidget* parent, Configuration& cfg) {
    TfmEmuSet dialog(parent);
    dialog.copyIn(cfg, programFolder());
    if (dialog.exec() != QDialog::Accepted) {
        dialog.restoreUserPalettes();
        return false;
    }
    dialog.copyOut(cfg);
    return true;
}

} // namespace kaplor
