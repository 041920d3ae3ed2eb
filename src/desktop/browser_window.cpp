#include "desktop/browser_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFontDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <thread>

#include "boards/mapper.h"
#include "core/rom_image.h"
#include "persist/image_file.h"
#include "persist/voice_samples.h"
#include "runner/image_probe.h"
#include "runner/runner.h"
#include "desktop/display.h"
#include "desktop/emu_settings_dialog.h"
#include "desktop/folders_dialog.h"
#include "desktop/game_window.h"
#include "desktop/japanese_text.h"
#include "desktop/key_joy_dialog.h"
#include "desktop/keyboard.h"
#include "desktop/rom_info_dialog.h"
#include "desktop/rom_list_model.h"
#include "desktop/rom_scan_worker.h"
#include "desktop/tune_window.h"
#include "disk/disk_system.h"
#include "library/rom_database.h"
#include "library/rom_list.h"
#include "library/dat_file.h"
#include "library/fill_cache.h"
#include "library/play_store.h"
#include "persist/file_io.h"
#include "ppu/ppu.h"
#include "sound/expansion.h"
#include "video/palette.h"

// Qt resources of a static library are registered by hand, outside any namespace.
static void initKaplorResources() { Q_INIT_RESOURCE(kaplor); }

namespace kaplor {

namespace {

// Design sizes of the client area and of the controls.
constexpr int kDesignWidth = 632;
constexpr int kDesignHeight = 434;
constexpr int kListTop = 40;
constexpr int kListWidth = 377;
constexpr int kListHeight = 393;
constexpr int kButtonColumnLeft = 396;
constexpr int kButtonWidth = 221;
constexpr int kButtonHeight = 29;
constexpr int kButtonTops[5] = {48, 76, 104, 132, 160};
constexpr int kPreviewLeft = 376;
constexpr int kPreviewTop = 192;

const char* const kPreviewStopCaption = "プレビューの中止";
const char* const kPreviewStartCaption = "プレビューの開始";
const char* const kOpenFilter =
    "全てのNESファイル (*.nes;*.nez;*.nsf;*.fds)|*.nes;*.nez;*.nsf;*.fds|全てのファイル (*.*)|*.*";

bool fileExists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// Portions of the scan thread's results: a step adds portions of these sizes until it has used
// its budget, so it stays well within a frame's time (names are cheap, filled rows decode ten
// texts).
constexpr size_t kNamesPerTake = 200;
constexpr size_t kFilledPerTake = 25;
constexpr qint64 kStepBudget = 8;     // ms of one step's portions
constexpr int kFillStepInterval = 5;  // ms between steps while the thread works
constexpr size_t kRowsReserved = 32768; // rows a scan has room for before its tables grow

const char* const kViewCaptions[] = {"すべて", "お気に入り", "最近遊んだゲーム"};

QString playStoreProblemText(const PlayStore& store, const std::string& path) {
    const QString file = QString::fromLocal8Bit(path.c_str());
    const QString aside = QString::fromLocal8Bit(store.setAsidePath().c_str());
    if (store.setAsidePath().empty())
        return file + QStringLiteral(" を開けませんでした。お気に入りとプレイ時間は記録されません。");
    const QString why = store.setAsidePath().find(".newer-") != std::string::npos
                            ? QStringLiteral("新しいバージョンのKAPLORで書かれていた")
                            : QStringLiteral("壊れていた");
    return QStringLiteral("お気に入りとプレイ時間の記録 %1 が%2ため、%3 として残し、新しく作り直しました。")
        .arg(file, why, aside);
}

QString noHelpProgramText(const std::string& help) {
    return QStringLiteral("ヘルプを開くプログラムが見つかりません。\n") + QString::fromStdString(help);
}

// Pacing of a preview in a fixed frame-skip mode. The scheduler's fixed modes never wait, so on
// a machine of today the preview would run many times too fast and keep a core busy. While such
// a preview runs, its frame presentation waits after each drawn frame until the N frames it
// stands for have taken their real time (17 ms each, the scheduler's tick). The automatic mode
// keeps time by itself and is left alone.
constexpr auto kFrameTime = std::chrono::milliseconds(17);
constexpr auto kLongestPacingWait = std::chrono::milliseconds(100);
class PreviewFrontEnd : public DesktopFrontEnd {
public:
    using DesktopFrontEnd::DesktopFrontEnd;
    // 0: unpaced (automatic frame skip); N: each drawn frame stands for N frames of real time.
    std::atomic<int> framesPerPicture{0};
    std::chrono::steady_clock::time_point nextPictureTime;  // the emulation thread's while it runs

    void presentFrame() override {
        DesktopFrontEnd::presentFrame();
        const int frames = framesPerPicture.load(std::memory_order_relaxed);
        if (frames <= 0) return;
        const auto now = std::chrono::steady_clock::now();
        nextPictureTime += kFrameTime * frames;
        if (nextPictureTime + kLongestPacingWait < now)
            nextPictureTime = now;  // fell far behind: no burst to catch up
        else if (nextPictureTime > now)
            std::this_thread::sleep_until(std::min(nextPictureTime, now + kLongestPacingWait));
    }
};

// The panel the preview draws into: the display's newest picture while a preview runs.
class PreviewPanel : public QWidget {
public:
    PreviewPanel(DisplayDevice& device, QWidget* parent) : QWidget(parent), display(device) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(QStringLiteral("pPreview"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (display.window == this && display.created)
            displayPaint(display, painter, rect());
        else
            painter.fillRect(rect(), Qt::black);
    }

private:
    DisplayDevice& display;
};

// "description|patterns|description|patterns" as the open dialog of the original program takes
// it, in Qt's form. Qt reads the patterns from the last parentheses of each filter and hides
// them (HideNameFilterDetails), so each description is shown exactly as written.
QString qtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns)
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");  // also names without a dot
        out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

// A tool-bar image: the desktop icon theme's, else our own.
QIcon toolIcon(const char* themeName, const char* fallback) {
    return QIcon::fromTheme(QString::fromLatin1(themeName),
                            QIcon(QStringLiteral(":/kaplor/icons/") + QString::fromLatin1(fallback) + QStringLiteral(".png")));
}

}  // namespace

QString aboutText() {
    return QStringLiteral(
               "<h3>KAPLOR k1.1</h3>"
               "<p>ファミリーコンピュータ / NES エミュレータ</p>"
               "<p>使用しているライブラリ:</p><ul>"
               "<li>Qt %1 (LGPL v3)</li>"
               "<li>SDL2 (zlib ライセンス)</li>"
               "<li>zlib (zlib ライセンス)</li>"
               "<li>libpng (libpng ライセンス)</li>"
               "<li>libgd (GD ライセンス)</li>"
               "<li>OpenSSL libcrypto (Apache License 2.0)</li>"
               "</ul>")
        .arg(QString::fromLatin1(qVersion()));
}

TfmInterFace::TfmInterFace(DisplayDevice& displayDevice, QWidget* parent)
    : QMainWindow(parent),
      display(displayDevice),
      previewFront_(std::make_unique<PreviewFrontEnd>(display)),
      previewRunner_(std::make_unique<Runner>(*previewFront_)) {
    initKaplorResources();
    messageBox = [this](const QString& caption, const QString& text) {
        QMessageBox box(caption == QStringLiteral("エラー") ? QMessageBox::Critical : QMessageBox::Information, caption,
                        text, QMessageBox::Ok, this);
        box.exec();
    };
    openFileDialog = [](QWidget* owner, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(owner, QStringLiteral("開く"), folder, filter, nullptr,
                                            QFileDialog::HideNameFilterDetails);
    };
    fontDialog = [](QWidget* owner, QFont& font) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font, owner);
        if (ok) font = chosen;
        return ok;
    };
    openDocument = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    openDatDialog = [](QWidget* owner, const QString& folder) {
        return QFileDialog::getOpenFileName(owner, QStringLiteral("DATファイルの取り込み"), folder,
                                            QStringLiteral("DATファイル (*.dat *.xml);;全てのファイル (*)"));
    };
    emuSetDialog = showEmuSetDialog;
    dirDialog = showDirDialog;
    keyJoyDialog = showKeyJoyDialog;
    romInfoDialog = [](QWidget* owner, const ROMDATABASE& entry) { showRomInfo(owner, entry); };
    nsfPlayer = [](QWidget* owner, const std::string& path, const Configuration& settings,
                   std::function<void()> closed) { openNsfPlayer(owner, path, settings, std::move(closed)); };

    // 1-2.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    IsFilling = false;
    SortColumn = 0;
    SortDescending = false;
    // 3. The processor test of the original program selects code paths we do not have.
    displayCreate(display);
    // 4. The configuration and what hangs on the program folder.
    ProgramFolder = programFolder();
    IniPath = iniPath();
    const bool firstRun = !fileExists(IniPath);
    ReadConfiguration(IniPath, cfg, ProgramFolder);
    // Every key is unassigned by default; a first start gets a playable keyboard instead, and
    // the demo program of an installed copy among its ROM folders.
    if (firstRun) {
        seedFirstRunKeys(cfg);
        seedFirstRunController(cfg);
        cfg.romDir = defaultRomDir(cfg.romDir, installedDataFolder());
    }
    // The play store: a file that had to be set aside is said at the first showing.
    PlayStorePath = ProgramFolder + "kaplor_play.db";
    if (!plays.open(PlayStorePath) || !plays.problem().empty()) {
        std::fprintf(stderr, "kaplor: %s\n", plays.problem().c_str());
        playStoreProblem = playStoreProblemText(plays, PlayStorePath);
    }
    // What the last fill read of each image: a rescan reads only files that changed since. A
    // cache that cannot be used is rebuilt by the next fill.
    fillCache_ = std::make_unique<FillCache>();
    fillCache_->load(ProgramFolder + "kaplor_fill.cache");
    scan_ = std::make_unique<RomScanWorker>();
    buildControls();
    setAcceptDrops(true);
    buildMenu();
    restorePlace();
    setWindowTitle(QStringLiteral("KAPLOR k1.1"));
    if (const std::string bios = dataFilePath("disksys.rom"); fileExists(bios)) loadDiskBios(bios);
    voiceSampleFilePath = ProgramFolder + kVoiceSampleFileName;
    applyListSettings();
    loadUserPalettes(ProgramFolder);
    // A user palette never saved starts as a copy of the default palette, so that choosing it
    // does not black out every game.
    for (int table : {0, 1})
        if (!fileExists(ProgramFolder + "user" + std::to_string(table) + ".pal")) copyPalette(kDefaultPaletteNumber, table);
    // 5-8.
    PreviewRunning = false;
    if (const std::string db = dataFilePath("Game.DB"); fileExists(db)) LoadRomDatabase(db);
    if (fileExists(ProgramFolder + "Game.LST"))
        ShowSavedList();
    else
        RescanRomFolders();
    refreshPlayRecords();
    FirstRunDone = false;
}

TfmInterFace::~TfmInterFace() {
    fillTimer_.stop();
    scan_->stop();
    StopPreview();
    keepListSettings();
    keepPlace();
    displayDestroy(display);
    // Every setting would be lost without a word, so a failed write is reported.
    errno = 0;
    if (!WriteConfiguration(IniPath, cfg)) {
        const std::string text = configurationWriteFailureText(IniPath, errno);
        std::fprintf(stderr, "kaplor: %s\n", text.c_str());
        if (messageBox) messageBox(QStringLiteral("エラー"), japaneseText(text));
    }
    saveUserPalettes(ProgramFolder);
}

void TfmInterFace::buildControls() {
    QFont windowFont;
    windowFont.setFamilies({QStringLiteral("MS PGothic"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic")});
    windowFont.setPixelSize(12);
    setFont(windowFont);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->installEventFilter(this);

    tbMenu = new QToolBar(client);
    tbMenu->setObjectName(QStringLiteral("tbMenu"));
    tbMenu->setIconSize(QSize(32, 32));
    tbMenu->setMovable(false);
    tbMenu->setGeometry(0, 0, kDesignWidth, kListTop);
    auto addTool = [&](const char* name, const char* hint, const char* theme, const char* fallback, void (TfmInterFace::*handler)()) {
        auto* button = new QToolButton(tbMenu);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(QString::fromUtf8(hint));
        button->setIcon(toolIcon(theme, fallback));
        button->setIconSize(QSize(32, 32));
        button->setFixedSize(39, 38);
        button->setAutoRaise(true);  // flat
        tbMenu->addWidget(button);
        connect(button, &QToolButton::clicked, this, handler);
        connect(button, &QToolButton::clicked, this, &TfmInterFace::focusList);
        return button;
    };
    tbDialog = addTool("tbDialog", "開く", "document-open", "open", &TfmInterFace::miDialogClick);
    tbExit = addTool("tbExit", "プログラムの終了", "application-exit", "exit", &TfmInterFace::miExitClick);
    tbDir = addTool("tbDir", "フォルダの設定", "folder", "folder", &TfmInterFace::miDirClick);
    tbInp = addTool("tbInp", "キー設定", "input-gaming", "keys", &TfmInterFace::miKeyJoyClick);
    tbEmu = addTool("tbEmu", "エミュレータの設定", "preferences-system", "settings", &TfmInterFace::miEmuClick);
    tbHelp = addTool("tbHelp", "ヘルプ", "help-contents", "help", &TfmInterFace::miHelpClick);
    tbAbout = addTool("tbAbout", "このプログラムについて", "help-about", "about", &TfmInterFace::miAboutClick);

    // The filter box and the view, in the tool bar's free room over the list.
    eFilter = new QLineEdit(tbMenu);
    eFilter->setObjectName(QStringLiteral("eFilter"));
    eFilter->setPlaceholderText(QStringLiteral("絞り込み"));
    eFilter->setToolTip(QStringLiteral("ファイル名とタイトルで絞り込み (Esc で解除)"));
    eFilter->setClearButtonEnabled(true);
    eFilter->setFixedWidth(170);
    eFilter->installEventFilter(this);
    tbMenu->addSeparator();
    tbMenu->addWidget(eFilter);
    cbView = new QComboBox(tbMenu);
    cbView->setObjectName(QStringLiteral("cbView"));
    for (const char* caption : kViewCaptions) cbView->addItem(QString::fromUtf8(caption));
    cbView->setFocusPolicy(Qt::TabFocus);
    tbMenu->addWidget(cbView);
    connect(eFilter, &QLineEdit::textChanged, this, &TfmInterFace::filterChanged);
    connect(cbView, &QComboBox::currentIndexChanged, this, &TfmInterFace::viewChanged);

    rows = new RomListModel(this);
    lvFile = new QTreeView(client);
    lvFile->setObjectName(QStringLiteral("lvFile"));
    lvFile->setModel(rows);
    lvFile->setRootIsDecorated(false);
    lvFile->setItemsExpandable(false);
    lvFile->setUniformRowHeights(true);
    lvFile->setAllColumnsShowFocus(true);
    lvFile->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFile->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFile->setSortingEnabled(false);
    lvFile->header()->setSectionsClickable(true);
    lvFile->header()->setSortIndicatorShown(true);
    lvFile->header()->setSortIndicator(0, Qt::AscendingOrder);
    lvFile->header()->setStretchLastSection(false);
    lvFile->installEventFilter(this);
    lvFile->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvFile, &QWidget::customContextMenuRequested, this, &TfmInterFace::showListMenu);
    connect(lvFile->header(), &QHeaderView::sectionClicked, this, &TfmInterFace::lvFileColumnClick);
    connect(lvFile->header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int newWidth) { columnResized(column, newWidth); });
    lvFile->viewport()->installEventFilter(this);
    connect(lvFile, &QTreeView::doubleClicked, this, &TfmInterFace::lvFileDblClick);
    connect(lvFile->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfmInterFace::lvFileChange);

    auto addButton = [&](const char* name, const char* caption, int i, void (TfmInterFace::*handler)()) {
        auto* button = new QPushButton(QString::fromUtf8(caption), client);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(kButtonColumnLeft, kButtonTops[i], kButtonWidth, kButtonHeight);
        // A click leaves the focus with the list (Tab still reaches the button), so that Enter
        // runs the selected game and Space does not click the button again.
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, this, handler);
        connect(button, &QPushButton::clicked, this, &TfmInterFace::focusList);
        return button;
    };
    bFont = addButton("bFont", "ファイルリストのフォント設定", 0, &TfmInterFace::bFontClick);
    bRefresh = addButton("bRefresh", "ロムデータベースの更新", 1, &TfmInterFace::bRefreshClick);
    bRun = addButton("bRun", "選択ゲームの実行", 2, &TfmInterFace::bRunClick);
    bInfo = addButton("bInfo", "選択ロム情報の表示", 3, &TfmInterFace::bInfoClick);
    bPreview = addButton("bPreview", previewOn() ? kPreviewStopCaption : kPreviewStartCaption, 4,
                         &TfmInterFace::bPreviewClick);

    pPreview = new PreviewPanel(display, client);
    pPreview->setGeometry(kPreviewLeft, kPreviewTop, 256, 240);
    iMark = new QLabel(pPreview);
    iMark->setObjectName(QStringLiteral("iMark"));
    iMark->setPixmap(QPixmap(QStringLiteral(":/kaplor/imark.png")));
    iMark->setScaledContents(true);
    iMark->setGeometry(0, 0, 256, 240);
    lPreviewProblem = new QLabel(pPreview);
    lPreviewProblem->setObjectName(QStringLiteral("lPreviewProblem"));
    lPreviewProblem->setGeometry(8, 190, 240, 46);
    lPreviewProblem->setAlignment(Qt::AlignCenter);
    lPreviewProblem->setWordWrap(true);
    lPreviewProblem->setStyleSheet(QStringLiteral("color: #FFD060; background: transparent;"));
    lPreviewProblem->hide();

    // The fill's progress and end.
    statusBar()->setObjectName(QStringLiteral("sbStatus"));
    statusBar()->setSizeGripEnabled(false);
    bCancelScan = new QPushButton(QStringLiteral("中止"), statusBar());
    bCancelScan->setObjectName(QStringLiteral("bCancelScan"));
    bCancelScan->setToolTip(QStringLiteral("ロムの検索と更新を中止します (Esc)"));
    bCancelScan->setFocusPolicy(Qt::NoFocus);
    statusBar()->addPermanentWidget(bCancelScan);
    bCancelScan->hide();
    connect(bCancelScan, &QPushButton::clicked, this, &TfmInterFace::CancelScan);
    // The window never gets smaller than the design size, which shows every button and the
    // whole preview.
    client->setMinimumSize(kDesignWidth, kDesignHeight);

    FormResize(kDesignWidth, kDesignHeight);
    resize(kDesignWidth, kDesignHeight);
    fillTimer_.setInterval(kFillStepInterval);
    connect(&fillTimer_, &QTimer::timeout, this, &TfmInterFace::FillOnIdle);
}

void TfmInterFace::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mmKAPLOR"));
    auto item = [&](QMenu* menu, const char* caption, const char* name, void (TfmInterFace::*handler)()) {
        QAction* action = menu ? menu->addAction(QString::fromUtf8(caption)) : bar->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        connect(action, &QAction::triggered, this, &TfmInterFace::focusList);
        return action;
    };
    QMenu* file = bar->addMenu(QStringLiteral("ファイル(&F)"));
    miDialog = item(file, "開く(&D)", "miDialog", &TfmInterFace::miDialogClick);
    mmRecentFiles = file->addMenu(QStringLiteral("最近開いたファイル(&R)"));
    mmRecentFiles->setObjectName(QStringLiteral("mmRecentFiles"));
    mmRecentGames = file->addMenu(QStringLiteral("最近遊んだゲーム(&G)"));
    mmRecentGames->setObjectName(QStringLiteral("mmRecentGames"));
    connect(file, &QMenu::aboutToShow, this, &TfmInterFace::buildRecentMenus);
    file->addSeparator();
    miFavourite = item(file, "お気に入りの登録/解除(&S)", "miFavourite", &TfmInterFace::toggleFavourite);
    miFavourite->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    miImportDat = item(file, "DATファイルの取り込み(&I)...", "miImportDat", &TfmInterFace::miImportDatClick);
    file->addSeparator();
    miExit = item(file, "終了(&X)", "miExit", &TfmInterFace::miExitClick);
    QMenu* settings = bar->addMenu(QStringLiteral("設定(&C)"));
    miDir = item(settings, "フォルダの設定(&D)", "miDir", &TfmInterFace::miDirClick);
    miKeyJoy = item(settings, "キーの設定(&I)", "miKeyJoy", &TfmInterFace::miKeyJoyClick);
    miEmu = item(settings, "エミュレータの設定(&E)", "miEmu", &TfmInterFace::miEmuClick);
    miHelp = item(nullptr, "ヘルプ(&H)", "miHelp", &TfmInterFace::miHelpClick);
    miAbout = item(nullptr, "バージョン情報(A)", "miAbout", &TfmInterFace::miAboutClick);
    // The design size is the client area below the menu; the window starts centred on the desktop.
    resize(kDesignWidth, kDesignHeight + bar->sizeHint().height() + statusBar()->sizeHint().height());
    if (const QScreen* desktop = QGuiApplication::primaryScreen())
        move(desktop->availableGeometry().center() - rect().center());
}

QFont TfmInterFace::listFont() const {
    QFont font;
    font.setFamilies({QString::fromStdString(cfg.fontName), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic")});
    // A negative height is the character height in pixels; the point size, set after it, wins.
    if (cfg.fontHeight < 0) font.setPixelSize(-cfg.fontHeight);
    if (cfg.fontSize > 0) font.setPointSize(cfg.fontSize);
    font.setBold(cfg.fontBold != 0);
    font.setItalic(cfg.fontItalic != 0);
    font.setUnderline(cfg.fontUnderline != 0);
    font.setStrikeOut(cfg.fontStrikeOut != 0);
    if (cfg.fontPitch == 2) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::Monospace);
    }
    return font;
}

void TfmInterFace::applyListSettings() {
    lvFile->setFont(listFont());
    // A colour value with the top bit set names a system colour: the desktop's text colour.
    QPalette palette = lvFile->palette();
    if (cfg.fontColor >= 0) {
        const auto c = static_cast<uint32_t>(cfg.fontColor);
        palette.setColor(QPalette::Text, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    } else {
        palette.setColor(QPalette::Text, QApplication::palette(lvFile).color(QPalette::Text));
    }
    lvFile->setPalette(palette);
    fittingColumns_ = true;
    for (int c = 0; c < kListColumns; ++c) lvFile->header()->resizeSection(c, cfg.columnWidth[c]);
    fittingColumns_ = false;
    titleWidth_ = cfg.columnWidth[kTitleColumn];
    fitTitleColumn();
}

void TfmInterFace::keepListSettings() {
    for (int c = 0; c < kListColumns; ++c) cfg.columnWidth[c] = lvFile->header()->sectionSize(c);
    // The title column's own width, not what it took of the spare room.
    cfg.columnWidth[kTitleColumn] = titleWidth_;
}

void TfmInterFace::fitTitleColumn() {
    QHeaderView* header = lvFile->header();
    int others = 0;
    for (int c = 0; c < kListColumns; ++c)
        if (c != kTitleColumn) others += header->sectionSize(c);
    const int width = std::max(titleWidth_, lvFile->viewport()->width() - others);
    if (header->sectionSize(kTitleColumn) == width) return;
    fittingColumns_ = true;
    header->resizeSection(kTitleColumn, width);
    fittingColumns_ = false;
}

void TfmInterFace::columnResized(int column, int newWidth) {
    if (fittingColumns_) return;
    // A width the user dragged: the title column's is its own from now on; any other column
    // gives or takes the title column's spare room.
    if (column == kTitleColumn) titleWidth_ = newWidth;
    fitTitleColumn();
}

// --- the list -------------------------------------------------------------------------------

int TfmInterFace::selectedEntry() const {
    const QModelIndexList selected = lvFile->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : rows->entryAt(selected.first().row());
}

void TfmInterFace::sortRows() {
    rows->sortRows(SortColumn, SortDescending);
    lvFile->header()->setSortIndicator(SortColumn, SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TfmInterFace::RescanRomFolders() {
    SortColumn = 0;
    SortDescending = false;
    lvFile->header()->setSortIndicator(0, Qt::AscendingOrder);
    // The selected game stays selected when the new list still has its file (selected again as
    // its row comes in); its preview starts again when the fill has ended, as for any selection
    // made during a fill.
    const int selected = selectedEntry();
    keepAfterScan_ = selected >= 0 ? RomListTable[static_cast<size_t>(selected)].FileName : std::string();
    StopPreview();
    scan_->stop();
    rows->clear();
    RomListTable.clear();
    // Room for a large library from the start: the memory is touched only as rows come in, and
    // growing the tables later would move every row already in them within one step.
    RomListTable.reserve(kRowsReserved);
    rows->reserveRows(kRowsReserved);
    FillCursor = 0;
    scanTotal_ = 0;
    scanFolder_.clear();
    refusedArchives_.clear();
    scanSorted_ = false;
    fillIncomplete_ = false;
    IsFilling = true;
    // The thread starts at the first step, once the event loop runs.
    scanDue_ = true;
    bCancelScan->show();
    showFillProgress();
    fillTimer_.start();
}

void TfmInterFace::showFillProgress() {
    const QString folder = QString::fromLocal8Bit(scanFolder_.c_str());
    if (IsFilling && !scanSorted_)
        statusBar()->showMessage(QStringLiteral("ロムを探しています... %1 件  %2").arg(scanTotal_).arg(folder));
    else if (IsFilling)
        statusBar()->showMessage(QStringLiteral("ロムデータベースを更新しています... %1 / %2  %3")
                                     .arg(FillCursor)
                                     .arg(rows->allRowCount())
                                     .arg(folder));
    else if (fillIncomplete_)
        statusBar()->showMessage(
            QStringLiteral("ロムデータベースの更新を中止しました (%1 / %2 件)").arg(FillCursor).arg(rows->allRowCount()));
    else
        statusBar()->showMessage(QStringLiteral("ロムデータベースの更新が終わりました (%1 件)").arg(rows->allRowCount()));
    // Archives that could not be listed are named in the status bar's tip, all of them.
    if (!IsFilling && !refusedArchives_.empty()) {
        QStringList lines;
        for (const std::string& r : refusedArchives_) {
            const size_t colon = r.rfind(": ");
            lines << QString::fromLocal8Bit(romFileNameOf(r.substr(0, colon)).c_str()) + QStringLiteral(": ") +
                         japaneseText(colon == std::string::npos ? r : r.substr(colon + 2));
        }
        statusBar()->showMessage(statusBar()->currentMessage() +
                                 QStringLiteral("  読めないアーカイブ: %1 個 (%2)").arg(refusedArchives_.size()).arg(lines.first()));
        statusBar()->setToolTip(lines.join(QLatin1Char('\n')));
    } else {
        statusBar()->setToolTip(QString());
    }
}

void TfmInterFace::ShowSavedList() {
    LoadRomList(RomListTable, ProgramFolder + "Game.LST");
    StopPreview();
    rows->clear();
    if (RomListTable.empty()) return;
    std::vector<RomListRow> all;
    all.reserve(RomListTable.size());
    for (size_t i = 0; i < RomListTable.size(); ++i) {
        const std::string& path = RomListTable[i].FileName;
        RomListRow row = RomListModel::makeRow(romFileNameOf(path), static_cast<int>(i));
        RomListModel::setRowTexts(row, RomListTable[i]);
        all.push_back(std::move(row));
    }
    rows->setRows(std::move(all));
    sortRows();
}

void TfmInterFace::FillOnIdle() {
    if (!IsFilling) {
        fillTimer_.stop();
        return;
    }
    if (scanDue_) {
        scanDue_ = false;
        scan_->start(splitRomDir(cfg.romDir), fillCache_.get(), ProgramFolder + "kaplor_fill.cache", rows->collationLocale());
    }
    applyScanPortion();
}

void TfmInterFace::applyScanPortion() {
    // Small portions, taken until the step has used its time: a slow machine gets fewer rows a
    // step, never a longer step.
    QElapsedTimer step;
    step.start();
    bool done = false;
    bool filledAny = false;
    for (;;) {
        RomScanWorker::Portion portion = scan_->take(kNamesPerTake, kFilledPerTake);
        if (!portion.found.empty()) {
            std::vector<RomListRow> added;
            added.reserve(portion.found.size());
            int keep = -1;
            for (const std::string& path : portion.found) {
                const int entry = AddRomListEntry(RomListTable, path);
                added.push_back(RomListModel::makeRow(romFileNameOf(path), entry));
                if (!keepAfterScan_.empty() && path == keepAfterScan_) keep = entry;
            }
            rows->appendRows(std::move(added));
            if (keep >= 0) {
                keepAfterScan_.clear();
                if (const int r = rows->rowOfEntry(keep); r >= 0) {
                    lvFile->selectionModel()->select(rows->index(r, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                    lvFile->setCurrentIndex(rows->index(r, 0));
                }
            }
        }
        scanFolder_ = portion.folder;
        scanTotal_ = portion.total;
        for (std::string& r : portion.refused) {
            std::fprintf(stderr, "kaplor: %s\n", r.c_str());
            refusedArchives_.push_back(std::move(r));
        }
        if (portion.scanDone && !scanSorted_) {
            // Every name is in: the list is sorted by file name once, as a scan's list always is,
            // in the order the scan thread has worked out (sorted here only when it has none).
            scanSorted_ = true;
            if (rows->setEntryOrder(portion.nameOrder))
                lvFile->header()->setSortIndicator(0, Qt::AscendingOrder);
            else
                sortRows();
            if (const QModelIndex current = lvFile->currentIndex(); current.isValid()) lvFile->scrollTo(current);
        }
        for (RomScanWorker::Filled& f : portion.filled) {
            ROMDATABASE& entry = RomListTable[static_cast<size_t>(f.index)];
            entry = std::move(f.entry);
            rows->setEntryTexts(f.index, entry);
            ++FillCursor;
            filledAny = true;
        }
        done = portion.fillDone;
        if (done || (portion.found.empty() && portion.filled.empty()) || step.elapsed() >= kStepBudget) break;
    }
    // Rows whose titles have just come in may now hold the filter's text.
    if (filledAny && rows->narrowed()) rows->refresh();
    showFillProgress();
    if (done) endFill();
}

void TfmInterFace::endFill() {
    scan_->stop();
    pausedForGame_ = false;
    IsFilling = false;
    fillTimer_.stop();
    bCancelScan->hide();
    keepAfterScan_.clear();
    showFillProgress();
    // The stars and the views know the games by their CRC, known only now.
    refreshPlayRecords();
    const int selected = selectedEntry();
    if (selected >= 0 && previewOn()) {
        PreviewIndex = -1;
        StartPreview(selected);
    }
}

void TfmInterFace::CancelScan() {
    if (!IsFilling) return;
    scan_->stop();
    scanDue_ = false;
    // What the thread had found and read stays in the list (it has ended: this is all).
    RomScanWorker::Portion rest = scan_->take(SIZE_MAX, SIZE_MAX);
    std::vector<RomListRow> added;
    for (const std::string& path : rest.found)
        added.push_back(RomListModel::makeRow(romFileNameOf(path), AddRomListEntry(RomListTable, path)));
    rows->appendRows(std::move(added));
    for (RomScanWorker::Filled& f : rest.filled) {
        RomListTable[static_cast<size_t>(f.index)] = std::move(f.entry);
        rows->setEntryTexts(f.index, RomListTable[static_cast<size_t>(f.index)]);
        ++FillCursor;
    }
    if (!scanSorted_) {
        scanSorted_ = true;
        sortRows();
    }
    if (rows->narrowed()) rows->refresh();
    fillIncomplete_ = FillCursor < static_cast<int>(RomListTable.size());
    endFill();
}

void TfmInterFace::pauseFill() { scan_->pause(); }

void TfmInterFace::resumeFill() { scan_->resume(); }

void TfmInterFace::holdFillAfter(int entries) { scan_->holdAfter(static_cast<size_t>(std::max(entries, 0))); }

void TfmInterFace::lvFileColumnClick(int column) {
    if (IsFilling) {
        // Refused; the header has already moved its arrow, so put it back.
        lvFile->header()->setSortIndicator(SortColumn, SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
        return;
    }
    SortDescending = column == SortColumn ? !SortDescending : false;
    SortColumn = column;
    sortRows();
}

void TfmInterFace::lvFileChange() {
    if (IsFilling || !previewOn()) return;
    const int selected = selectedEntry();
    if (selected >= 0) StartPreview(selected);
}

void TfmInterFace::lvFileDblClick() { runSelected(); }
void TfmInterFace::bRunClick() { runSelected(); }

void TfmInterFace::runSelected() {
    const int selected = selectedEntry();
    if (selected >= 0) runGameFile(RomListTable[static_cast<size_t>(selected)].FileName, false);
}

void TfmInterFace::bRefreshClick() { RescanRomFolders(); }

void TfmInterFace::bInfoClick() {
    if (IsFilling) return;
    const int selected = selectedEntry();
    if (selected < 0) return;
    if (!romInfoDialog) return;
    const ROMDATABASE copy = RomListTable[static_cast<size_t>(selected)];
    romInfoDialog(this, copy);
}

// --- filter, favourites, recent games and files ----------------------------------------------

void TfmInterFace::filterChanged(const QString& text) {
    const int before = selectedEntry();
    rows->setFilterText(text.toUtf8().toStdString());
    // The selection follows: the selected row when it stays, else the first one left (whose
    // preview starts as for any new selection).
    if (before >= 0 && selectedEntry() == before) {
        lvFile->scrollTo(lvFile->currentIndex());
        return;
    }
    if (rows->rowCount() > 0) {
        lvFile->selectionModel()->select(rows->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        lvFile->setCurrentIndex(rows->index(0, 0));
        lvFile->scrollTo(rows->index(0, 0));
    } else {
        lvFile->selectionModel()->clearSelection();
        StopPreview();
    }
}

void TfmInterFace::viewChanged(int view) {
    const int before = selectedEntry();
    rows->setView(view == 1 ? RowView::favourites : view == 2 ? RowView::recent : RowView::all);
    if (before >= 0 && selectedEntry() == before) return;
    if (rows->rowCount() > 0) {
        lvFile->selectionModel()->select(rows->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        lvFile->setCurrentIndex(rows->index(0, 0));
    } else {
        StopPreview();
    }
}

void TfmInterFace::refreshPlayRecords() {
    std::map<GameKey, PlayRecord> records;
    for (PlayRecord& r : plays.all()) records.emplace(r.key, std::move(r));
    std::vector<GameKey> recent;
    for (const PlayRecord& r : plays.recentlyPlayed(20)) recent.push_back(r.key);
    rows->setPlayRecords(std::move(records), std::move(recent));
}

void TfmInterFace::toggleFavourite() {
    const int selected = selectedEntry();
    if (selected < 0) return;
    const int r = rows->rowOfEntry(selected);
    const GameKey key = gameKeyOf(RomListTable[static_cast<size_t>(selected)]);
    if (r < 0 || (key.crc == 0 && key.size == 0)) {
        statusBar()->showMessage(QStringLiteral("このファイルはまだ読み込まれていないため、お気に入りにできません"), 4000);
        return;
    }
    const bool on = !rows->isFavourite(rows->row(r));
    if (!plays.setFavourite(key, on)) {
        statusBar()->showMessage(QStringLiteral("お気に入りを記録できませんでした"), 4000);
        return;
    }
    refreshPlayRecords();
    statusBar()->showMessage(on ? QStringLiteral("お気に入りに登録しました") : QStringLiteral("お気に入りから外しました"), 3000);
}

void TfmInterFace::gameStarted(const std::string& path) {
    const GameKey key = gameKeyOf(rom);
    if (key.crc == 0 && key.size == 0) return;
    plays.notePlayed(key, path, static_cast<int64_t>(std::time(nullptr)));
}

bool TfmInterFace::runRecentGame(const PlayRecord& record) {
    // Where the list has the game now (it may have been moved or renamed), else where it was.
    std::string path = record.lastPath;
    for (const ROMDATABASE& e : RomListTable)
        if (e.RomType != 0 && gameKeyOf(e) == record.key) {
            path = e.FileName;
            break;
        }
    return runGameFile(path, false);
}

void TfmInterFace::buildRecentMenus() {
    mmRecentFiles->clear();
    for (const std::string& path : cfg.browser.recentFiles) {
        QAction* a = mmRecentFiles->addAction(QString::fromLocal8Bit(path.c_str()));
        connect(a, &QAction::triggered, this, [this, path] { RunGame(path); });
    }
    mmRecentFiles->setEnabled(!cfg.browser.recentFiles.empty());
    mmRecentGames->clear();
    const std::vector<PlayRecord> recent = plays.recentlyPlayed(20);
    for (const PlayRecord& r : recent) {
        // The title as the list shows it when the list has the game, else the file name.
        QString caption = QString::fromLocal8Bit(romFileNameOf(r.lastPath).c_str());
        for (int i = 0; i < rows->allRowCount(); ++i)
            if (rows->anyRow(i).key == r.key) {
                const RomListRow& row = rows->anyRow(i);
                caption = row.shown[4].isEmpty() || row.shown[4] == QStringLiteral("未設定") ? row.shown[0] : row.shown[4];
                break;
            }
        caption += QStringLiteral("\t") + QString::fromStdString(playTimeText(r.playSeconds));
        QAction* a = mmRecentGames->addAction(caption);
        connect(a, &QAction::triggered, this, [this, r] { runRecentGame(r); });
    }
    mmRecentGames->setEnabled(!recent.empty());
}

void TfmInterFace::showListMenu(const QPoint& at) {
    const QModelIndex index = lvFile->indexAt(at);
    if (!index.isValid()) return;
    lvFile->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lvFile->setCurrentIndex(index);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("pmList"));
    connect(menu.addAction(QStringLiteral("実行")), &QAction::triggered, this, &TfmInterFace::runSelected);
    QAction* star = menu.addAction(rows->isFavourite(rows->row(index.row())) ? QStringLiteral("お気に入りから外す")
                                                                              : QStringLiteral("お気に入りに登録"));
    star->setShortcut(miFavourite->shortcut());
    connect(star, &QAction::triggered, this, &TfmInterFace::toggleFavourite);
    QAction* info = menu.addAction(QStringLiteral("ロム情報"));
    info->setEnabled(!IsFilling);
    connect(info, &QAction::triggered, this, &TfmInterFace::bInfoClick);
    menu.exec(lvFile->viewport()->mapToGlobal(at));
}

// --- DAT import -----------------------------------------------------------------------------

void TfmInterFace::miImportDatClick() {
    if (!openDatDialog) return;
    const QString chosen = openDatDialog(this, QString::fromStdString(cfg.dialogDir));
    if (chosen.isEmpty()) return;
    const std::string datPath = QFile::encodeName(chosen).toStdString();
    DatTitles dat;
    if (!readDatTitles(datPath, dat)) {
        messageBox(QStringLiteral("エラー"), imageProblemText(datPath, dat.error));
        return;
    }
    std::vector<std::string> images;
    images.reserve(RomListTable.size());
    for (const ROMDATABASE& e : RomListTable) images.push_back(e.FileName);
    if (images.empty()) {
        messageBox(QStringLiteral("DATファイルの取り込み"),
                   QStringLiteral("ファイルリストにイメージがありません。先にロムのフォルダを設定してください。"));
        return;
    }
    // The fill reads the database; it waits while the database is replaced.
    const bool wasFilling = IsFilling;
    fillTimer_.stop();
    if (wasFilling) pauseFill();
    StopPreview();

    // The import reads every image on a thread of its own; the box shows its progress and can
    // stop it.
    std::vector<ROMDATABASE> database = RomDatabaseTable;
    std::atomic<size_t> done{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    DatImportResult result;
    std::thread worker([&] {
        result = importDat(dat, images, database, [&](size_t n, size_t) {
            done.store(n, std::memory_order_relaxed);
            return !stop.load(std::memory_order_relaxed);
        });
        finished.store(true, std::memory_order_release);
    });
    QProgressDialog progress(QStringLiteral("DATファイルと照合しています..."), QStringLiteral("中止"), 0,
                             static_cast<int>(images.size()), this);
    progress.setObjectName(QStringLiteral("pdImportDat"));
    progress.setWindowTitle(QStringLiteral("DATファイルの取り込み"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    while (!finished.load(std::memory_order_acquire)) {
        progress.setValue(static_cast<int>(done.load(std::memory_order_relaxed)));
        if (progress.wasCanceled()) stop.store(true, std::memory_order_relaxed);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    progress.reset();

    if (result.cancelled) {
        if (wasFilling) {
            resumeFill();
            fillTimer_.start();
        }
        messageBox(QStringLiteral("DATファイルの取り込み"), QStringLiteral("取り込みを中止しました。ロムデータベースは変わっていません。"));
        return;
    }
    // The browser adds only what the DAT names: an image it does not name keeps having no
    // record, rather than one titled with its file name. (A title may have been shortened to
    // fit the file, so a record counts as the DAT's when its title begins one of the DAT's.)
    std::set<uint32_t> known;
    for (const ROMDATABASE& r : RomDatabaseTable) known.insert(r.Crc);
    std::vector<std::string> titles;
    for (const auto& [crc, title] : dat.byCrc) titles.push_back(title);
    std::sort(titles.begin(), titles.end());
    const auto fromDat = [&](const std::string& name) {
        const auto it = std::lower_bound(titles.begin(), titles.end(), name);
        return !name.empty() && it != titles.end() && it->compare(0, name.size(), name) == 0;
    };
    size_t added = 0;
    std::erase_if(database, [&](const ROMDATABASE& r) {
        if (known.count(r.Crc) != 0) return false;
        if (!fromDat(r.EngName)) return true;
        ++added;
        return false;
    });
    result.added = added;
    // The merged database goes to the program folder, as the database files are written.
    std::string text;
    for (const ROMDATABASE& r : database) text += formatRomRecord(r, RomFileLayout::Database);
    const std::vector<uint8_t> bytes = encipherRomFile(text, DatabaseKeySet);
    const std::string dbPath = ProgramFolder + "Game.DB";
    std::string why;
    if (!writeFileAtomic(dbPath, bytes.data(), bytes.size(), WriteTarget::regularOnly, &why)) {
        if (wasFilling) {
            resumeFill();
            fillTimer_.start();
        }
        messageBox(QStringLiteral("エラー"), imageProblemText(dbPath, why));
        return;
    }
    LoadRomDatabase(dbPath);

    QString report = QStringLiteral("%1 を取り込みました。\n\nイメージ %2 件のうち %3 件が一致しました")
                         .arg(QFileInfo(chosen).fileName())
                         .arg(result.images)
                         .arg(result.matched);
    if (result.matchedWithoutHeader > 0)
        report += QStringLiteral(" (ヘッダを除いたCRCで一致: %1 件)").arg(result.matchedWithoutHeader);
    report += QStringLiteral("。\nロムデータベース: 追加 %1 件、タイトルの変更 %2 件。").arg(result.added).arg(result.renamed);
    if (!result.unmatched.empty()) {
        constexpr size_t kListed = 30;
        report += QStringLiteral("\n\n一致しなかったイメージ (%1 件):").arg(result.unmatched.size());
        for (size_t i = 0; i < result.unmatched.size() && i < kListed; ++i)
            report += QStringLiteral("\n  ") + QString::fromStdString(romFileNameOf(result.unmatched[i]));
        if (result.unmatched.size() > kListed)
            report += QStringLiteral("\n  ほか %1 件").arg(result.unmatched.size() - kListed);
    }
    messageBox(QStringLiteral("DATファイルの取り込み"), report);
    // The list shows the new titles after a fill; the cache spares reading the images again.
    RescanRomFolders();
}

// --- the window's place -----------------------------------------------------------------------

void TfmInterFace::restorePlace() {
    const BrowserSettings& b = cfg.browser;
    if (b.width <= 0 || b.height <= 0) return;
    const QRect place(b.left, b.top, b.width, b.height);
    // A place on a screen that is no longer there: the window keeps its centred start.
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(place)) onScreen = true;
    if (!onScreen) return;
    resize(place.size().expandedTo(minimumSizeHint()));
    move(place.topLeft());
    if (b.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmInterFace::keepPlace() {
    BrowserSettings& b = cfg.browser;
    const bool maximized = isMaximized();
    const QRect normal = maximized ? normalGeometry() : QRect(pos(), size());
    if (normal.width() <= 0 || normal.height() <= 0) return;
    b.left = normal.x();
    b.top = normal.y();
    b.width = normal.width();
    b.height = normal.height();
    b.maximized = maximized ? 1 : 0;
}

// --- the preview ----------------------------------------------------------------------------

void TfmInterFace::StartPreview(int entry) {
    if (entry == PreviewIndex && PreviewRunning) return;
    PreviewIndex = entry;
    lPreviewProblem->hide();
    if (PreviewRunning) StopPreview();
    if (entry < 0 || static_cast<size_t>(entry) >= RomListTable.size()) return;
    display.showFps = 0;
    display.paletteNumber = cfg.paletteNumber;
    displaySetWindowOptions(display, 1, 0, 0);
    displayInit(display, pPreview, kCooperativeNormal, true);
    const RunnerSettings settings = settingsFor(cfg, RunnerUse::preview);
    const std::string why = previewRunner_->open(RomListTable[static_cast<size_t>(entry)].FileName, settings);
    if (!why.empty()) {
        PreviewRunning = false;
        displayRelease(display);
        iMark->show();
        // Why the row cannot run, under the mark.
        lPreviewProblem->setText(japaneseText(why));
        lPreviewProblem->show();
        return;
    }
    lPreviewProblem->hide();
    iMark->hide();
    auto& front = static_cast<PreviewFrontEnd&>(*previewFront_);
    front.framesPerPicture.store(settings.skip.mode, std::memory_order_relaxed);
    front.nextPictureTime = std::chrono::steady_clock::now();
    previewRunner_->start();
    PreviewRunning = true;
}

void TfmInterFace::StopPreview() {
    if (!PreviewRunning) return;
    previewRunner_->close();
    displayRelease(display);
    PreviewRunning = false;
    iMark->show();
    pPreview->update();
}

void TfmInterFace::bPreviewClick() {
    if (previewOn()) {
        cfg.preview = 0;
        bPreview->setText(QString::fromUtf8(kPreviewStartCaption));
        StopPreview();
        lPreviewProblem->hide();
        return;
    }
    cfg.preview = 1;
    bPreview->setText(QString::fromUtf8(kPreviewStopCaption));
    const int selected = selectedEntry();
    if (selected >= 0 && !IsFilling) {
        PreviewIndex = -1;
        StartPreview(selected);
    }
}

// --- running games ----------------------------------------------------------------------------

bool TfmInterFace::RunGame(const std::string& path) { return runGameFile(path, true); }

bool TfmInterFace::runGameFile(const std::string& path, bool remember) {
    fillTimer_.stop();
    // The fill reads images into the machine's image record, which the game is about to use.
    if (IsFilling && !pausedForGame_) {
        pauseFill();
        pausedForGame_ = true;
    }
    StopPreview();
    // What the file is, asked without loading it.
    const ImageProbe probe = probeImage(path);
    const int kind = probe.kind;
    if (!probe.problem.empty()) {
        // Said, as for a file named on the command line; the list, its selection and the fill
        // stay as they were.
        messageBox(QStringLiteral("エラー"), imageProblemText(path, probe.problem));
        resumeBrowsing();
        return false;
    }
    if (kind == kImageCartridge || kind == kImageDisk) {
        if (remember) rememberRecentFile(cfg.browser.recentFiles, path);
        hide();
        TfmPlay* form = openGameWindow(display, cfg, path, &cfg);
        form->onClosed = [this] { returnFromPlay(); };
        // The window has loaded the game while it was shown; a game dropped on it later tells
        // through onGameStarted. Every game's play time goes to the game it belongs to.
        auto key = std::make_shared<GameKey>();
        form->onGameStarted = [this, key](const std::string& started) {
            *key = gameKeyOf(rom);
            gameStarted(started);
        };
        form->onPlayTime = [this, key](int64_t seconds) { plays.addPlayTime(*key, seconds); };
        if (form->gameStarted()) {
            *key = gameKeyOf(rom);
            gameStarted(path);
        }
        return true;
    }
    if (kind == kImageNsf) {
        if (!nsfPlayer) {
            resumeBrowsing();
            return false;
        }
        if (remember) rememberRecentFile(cfg.browser.recentFiles, path);
        hide();
        nsfPlayer(this, path, cfg, [this] { returnFromPlay(); });
        return true;
    }
    resumeBrowsing();
    return false;
}

void TfmInterFace::returnFromPlay() {
    // Queued, so that the closing window has finished with the machine and the display.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (closed_) return;
            refreshPlayRecords();
            show();
            activateWindow();
            focusList();
        },
        Qt::QueuedConnection);
}

void TfmInterFace::resumeBrowsing() {
    if (IsFilling) {
        if (pausedForGame_) resumeFill();
        pausedForGame_ = false;
        fillTimer_.start();
        return;
    }
    const int selected = selectedEntry();
    if (selected >= 0 && previewOn()) {
        PreviewIndex = -1;
        StartPreview(selected);
    }
}

// --- window events ----------------------------------------------------------------------------

void TfmInterFace::FormShow() {
    if (!fileExists(IniPath) && !FirstRunDone) {
        const std::string help = dataFilePath("readmej.html");
        // A desktop without a program for web pages is told once, as the Help command tells it.
        if (fileExists(help) && !openDocument(QString::fromStdString(help)))
            messageBox(QStringLiteral("エラー"), noHelpProgramText(help));
        // The window may be closed while a box or dialog of this sequence is open (an end
        // request of the system): the sequence ends there, and the window's close has done the rest.
        if (closed_) return;
        if (dirDialog) {
            Configuration copy = cfg;
            if (dirDialog(this, copy)) {
                for (auto field : {&Configuration::romDir, &Configuration::saveDir, &Configuration::rtsDir,
                                   &Configuration::cheatDir, &Configuration::picDir})
                    cfg.*field = (copy.*field).empty() ? ProgramFolder : copy.*field;
            }
        }
        if (closed_) return;
        if (keyJoyDialog) {
            Configuration copy = cfg;
            if (keyJoyDialog(this, copy)) cfg = copy;
        }
        if (closed_) return;
        FirstRunDone = true;
        RescanRomFolders();
    }
    if (!playStoreProblem.isEmpty() && !playProblemShown_) {
        playProblemShown_ = true;
        messageBox(QStringLiteral("エラー"), playStoreProblem);
        if (closed_) return;
    }
    focusList();
    resumeBrowsing();
}

void TfmInterFace::FormClose() {
    if (closed_) return;
    closed_ = true;
    fillTimer_.stop();
    scan_->stop();
    StopPreview();
    const std::string list = ProgramFolder + "Game.LST";
    // A list that was not filled whole is not kept: the next start scans again.
    if (!IsFilling && !fillIncomplete_)
        SaveRomList(RomListTable, list);
    else if (fileExists(list))
        std::remove(list.c_str());
}

void TfmInterFace::FormResize(int width, int height) {
    const bool wide = width > kDesignWidth;
    const int buttonLeft = wide ? width - 236 : kButtonColumnLeft;
    for (QPushButton* b : {bFont, bRefresh, bRun, bInfo, bPreview}) b->move(buttonLeft, b->y());
    pPreview->move(wide ? width - 256 : kPreviewLeft, kPreviewTop);
    lvFile->setGeometry(0, kListTop, wide ? width - 255 : kListWidth, height > kDesignHeight ? height - 41 : kListHeight);
    tbMenu->setGeometry(0, 0, std::max(width, kDesignWidth), kListTop);
}

void TfmInterFace::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Restoring a minimised window is no new showing.
    if (!event->spontaneous()) FormShow();
}

void TfmInterFace::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    if (onClosed) onClosed();
}

bool TfmInterFace::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        FormResize(size.width(), size.height());
    } else if (lvFile && watched == lvFile->viewport() && event->type() == QEvent::Resize) {
        fitTitleColumn();
    } else if (watched == lvFile && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runSelected();
            return true;
        }
        // The favourite's key where the menu's shortcut did not take it (the window not active).
        if (QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()) == miFavourite->shortcut()) {
            toggleFavourite();
            return true;
        }
        // Escape in the list ends a running scan, else clears the filter.
        if (key == Qt::Key_Escape && (IsFilling || !eFilter->text().isEmpty())) {
            if (IsFilling)
                CancelScan();
            else
                eFilter->clear();
            return true;
        }
    } else if (watched == eFilter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            eFilter->clear();
            focusList();
            return true;
        }
        // Down or Enter from the box goes on in the list: the user chooses among what is left.
        if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusList();
            if (key != Qt::Key_Down) runSelected();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfmInterFace::keyPressEvent(QKeyEvent* event) {
    // Enter that no control of the window used (a button or the list's header had the focus)
    // runs the selected game, except from a box the user types into.
    const int key = event->key();
    const QWidget* focus = QApplication::focusWidget();
    const bool typing = focus && (focus->inherits("QLineEdit") || focus->inherits("QTextEdit") ||
                                  focus->inherits("QPlainTextEdit") || focus->inherits("QAbstractSpinBox") ||
                                  focus->inherits("QComboBox"));
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !typing) {
        runSelected();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TfmInterFace::focusList() {
    // Not while a game or tune window has taken over.
    if (isVisible()) lvFile->setFocus(Qt::OtherFocusReason);
}

// --- menu commands ----------------------------------------------------------------------------

void TfmInterFace::miDialogClick() {
    const QString chosen =
        openFileDialog(this, QString::fromStdString(cfg.dialogDir), qtFilter(QString::fromUtf8(kOpenFilter)));
    if (chosen.isEmpty()) return;
    const std::string path = QFile::encodeName(chosen).toStdString();
    cfg.dialogDir = path.substr(0, path.find_last_of('/') + 1);
    RunGame(path);
    buildRecentMenus();
}

void TfmInterFace::miExitClick() { close(); }

void TfmInterFace::miDirClick() {
    if (!dirDialog) return;
    Configuration copy = cfg;
    if (!dirDialog(this, copy)) return;
    const std::string oldRomDir = cfg.romDir;
    for (auto field : {&Configuration::romDir, &Configuration::saveDir, &Configuration::rtsDir, &Configuration::cheatDir,
                       &Configuration::picDir})
        cfg.*field = (copy.*field).empty() ? ProgramFolder : copy.*field;
    if (cfg.romDir != oldRomDir) RescanRomFolders();
}

void TfmInterFace::miKeyJoyClick() {
    if (!keyJoyDialog) return;
    Configuration copy = cfg;
    if (keyJoyDialog(this, copy)) cfg = copy;
}

void TfmInterFace::miEmuClick() {
    if (!emuSetDialog) return;
    // The dialog edits the user palettes in place; Cancel puts them back.
    const PaletteTable user0 = PaletteTables[0];
    const PaletteTable user1 = PaletteTables[1];
    Configuration copy = cfg;
    if (!emuSetDialog(this, copy)) {
        PaletteTables[0] = user0;
        PaletteTables[1] = user1;
        return;
    }
    copy.preview = cfg.preview;  // the preview button's, not the dialog's
    cfg = copy;
    if (PreviewRunning) {
        PreviewIndex = -1;
        StartPreview(selectedEntry());
    }
}

void TfmInterFace::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void TfmInterFace::dropEvent(QDropEvent* event) {
    const std::string path = droppedFile(event->mimeData());
    if (path.empty()) return;
    event->acceptProposedAction();
    RunGame(path);
    buildRecentMenus();
}

std::string checkCommandLineImage(const std::string& path, const std::function<void(const QString&)>& box) {
    // A disk image can run only with the BIOS, which the window loads the same way.
    if (const std::string bios = dataFilePath("disksys.rom"); !diskBiosLoaded && fileExists(bios)) loadDiskBios(bios);
    const std::string why = gameImageProblem(path);
    if (why.empty()) return why;
    std::fprintf(stderr, "kaplor: %s: %s\n", path.c_str(), why.c_str());
    if (box) box(imageProblemText(path, why));
    return why;
}

QString imageProblemText(const std::string& path, const std::string& why) {
    return QString::fromLocal8Bit(path.c_str()) + QStringLiteral(": ") + japaneseText(why);
}

void TfmInterFace::miHelpClick() {
    const std::string help = dataFilePath("readmej.html");
    if (!fileExists(help)) {
        messageBox(QStringLiteral("エラー"), QStringLiteral("Readmej.htmlが見つかりません。"));
        return;
    }
    // A desktop without a program for web pages would otherwise leave the click unanswered.
    if (!openDocument(QString::fromStdString(help))) messageBox(QStringLiteral("エラー"), noHelpProgramText(help));
}

void TfmInterFace::miAboutClick() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("バージョン情報"), aboutText(), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("about"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/kaplor/icons/kaplor.png")));
    box.exec();
}

void TfmInterFace::bFontClick() {
    QFont font = lvFile->font();
    if (!fontDialog(this, font)) return;
    cfg.fontName = font.family().toStdString();
    if (font.pointSize() > 0) {
        cfg.fontSize = font.pointSize();
        cfg.fontHeight = -((font.pointSize() * 96 + 36) / 72);  // character height at 96 dpi
    } else if (font.pixelSize() > 0) {
        cfg.fontHeight = -font.pixelSize();
        cfg.fontSize = (font.pixelSize() * 72 + 48) / 96;
    }
    cfg.fontBold = font.bold() ? 1 : 0;
    cfg.fontItalic = font.italic() ? 1 : 0;
    cfg.fontUnderline = font.underline() ? 1 : 0;
    cfg.fontStrikeOut = font.strikeOut() ? 1 : 0;
    cfg.fontPitch = font.fixedPitch() ? 2 : 0;
    keepListSettings();
    applyListSettings();
}

}  // namespace kaplor
