#include "properties/form2.h"

#include <QCloseEvent>

#include "platform/error_trap.h"
#include "platform/platform.h"
#include "shell/appearance.h"
#include "shell/form1.h"

namespace {

const QString kLoadLocation = QStringLiteral("in Pellworth2021/08/31.Form2.Form_Load ");
const QString kBackLocation = QStringLiteral("in Pellworth2021/08/31.Form2.PushButton2_Click ");

platform::Frame* makeFrame(const QString& caption, QRect geometry, QWidget* parent) {
    auto* frame = new platform::Frame(caption, parent);
    frame->setGeometry(geometry);
    return frame;
}

// Options sit at the frame's left edge, one under the other.
QRadioButton* makeOption(const QString& caption, int top, QWidget* frame) {
    auto* option = new QRadioButton(caption, frame);
    option->setGeometry(platform::twipsRect(240, top, 1575, 255));
    return option;
}

QRadioButton* changeToOption(QWidget* frame) {
    return makeOption(QStringLiteral("Change to:"), 240, frame);
}

QRadioButton* doNotChangeOption(QWidget* frame, int top = 480) {
    auto* option = makeOption(QStringLiteral("Do not change"), top, frame);
    option->setChecked(true);
    return option;
}

QLineEdit* makeText(QWidget* frame, int height = 345) {
    auto* text = new QLineEdit(frame);
    text->setGeometry(platform::twipsRect(1920, 240, 2295, height));
    return text;
}

}  // namespace

Form2::Form2(Form1& main) : platform::Window(9240, 6315), main_(main) {
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint);

    PushButton2 = new platform::PushButton(QStringLiteral("< Back"),
                                           platform::twipsRect(120, 120, 9000, 405), this);

    Frame1 = makeFrame(QStringLiteral("Title"), platform::twipsRect(120, 600, 4440, 1095), this);
    Option3 = changeToOption(Frame1);
    Option2 = doNotChangeOption(Frame1);
    Option1 = makeOption(QStringLiteral("Use filename"), 720, Frame1);
    Text1 = makeText(Frame1);

    Frame2 = makeFrame(QStringLiteral("Subject"), platform::twipsRect(120, 1710, 4440, 855), this);
    Option4 = changeToOption(Frame2);
    Option5 = doNotChangeOption(Frame2);
    Text2 = makeText(Frame2);

    Frame3 = makeFrame(QStringLiteral("Author"), platform::twipsRect(120, 2595, 4440, 855), this);
    Option7 = changeToOption(Frame3);
    Option6 = doNotChangeOption(Frame3);
    Text3 = makeText(Frame3);

    Frame4 = makeFrame(QStringLiteral("Manager"), platform::twipsRect(120, 3465, 4440, 855), this);
    Option9 = changeToOption(Frame4);
    Option8 = doNotChangeOption(Frame4);
    Text4 = makeText(Frame4);

    Frame5 = makeFrame(QStringLiteral("Company"), platform::twipsRect(120, 4320, 4440, 855), this);
    Option11 = changeToOption(Frame5);
    Option10 = doNotChangeOption(Frame5);
    Text5 = makeText(Frame5);

    Frame6 = makeFrame(QStringLiteral("Category"), platform::twipsRect(4670, 600, 4455, 855), this);
    Option13 = changeToOption(Frame6);
    Option12 = doNotChangeOption(Frame6);
    Text6 = makeText(Frame6);

    Frame7 =
        makeFrame(QStringLiteral("Keywords"), platform::twipsRect(4670, 1440, 4455, 855), this);
    Option15 = changeToOption(Frame7);
    Option14 = doNotChangeOption(Frame7);
    Text7 = makeText(Frame7);

    // The tall frame keeps "Do not change" at its foot; its box stays a single line.
    Frame8 =
        makeFrame(QStringLiteral("Comments"), platform::twipsRect(4670, 2280, 4440, 2895), this);
    Option17 = changeToOption(Frame8);
    Option16 = doNotChangeOption(Frame8, 2520);
    Text8 = makeText(Frame8, 2205);

    PushButton1 = new platform::PushButton(QStringLiteral("Start Changing"),
                                           platform::twipsRect(120, 5290, 9000, 405), this);

    ProgressBar1 = new platform::ProgressBar(this);
    ProgressBar1->setGeometry(platform::twipsRect(120, 5800, 9000, 405));
    ProgressBar1->setBarText(QStringLiteral("Progress Bar"));

    // The designed tab order of the controls that take focus; the frames and the bar, which
    // sit between them in the design, take none (and moving a frame would move its boxes).
    QWidget* tabOrder[] = {Text1,    Text2,       Text3,      Text4,    Option1, Option2,
                           Option3,  Option4,     Option5,    Option6,  Option7, Option8,
                           Option9,  Text5,       Option10,   Option11, Text6,   Option12,
                           Option13, Text7,       Option14,   Option15, Text8,   Option16,
                           Option17, PushButton2, PushButton1};
    for (size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
    Text1->setFocus();

    connect(PushButton1, &QPushButton::clicked, this, &Form2::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form2::PushButton2_Click);
    for (platform::PushButton* button : {PushButton1, PushButton2})
        connect(button, &platform::PushButton::mouseMoved, this, &Form2::PushButton_MouseMove);

    const std::pair<platform::Frame*, void (Form2::*)()> frameHovers[] = {
        {Frame1, &Form2::Frame1_MouseMove}, {Frame2, &Form2::Frame2_MouseMove},
        {Frame3, &Form2::Frame3_MouseMove}, {Frame4, &Form2::Frame4_MouseMove},
        {Frame5, &Form2::Frame5_MouseMove}, {Frame6, &Form2::Frame6_MouseMove},
        {Frame7, &Form2::Frame7_MouseMove}, {Frame8, &Form2::Frame8_MouseMove}};
    for (const auto& [frame, handler] : frameHovers)
        connect(frame, &platform::Frame::mouseMoved, this, handler);

    const std::pair<QLineEdit*, void (Form2::*)()> textChanges[] = {
        {Text1, &Form2::Text1_Change}, {Text2, &Form2::Text2_Change}, {Text3, &Form2::Text3_Change},
        {Text4, &Form2::Text4_Change}, {Text5, &Form2::Text5_Change}, {Text6, &Form2::Text6_Change},
        {Text7, &Form2::Text7_Change}, {Text8, &Form2::Text8_Change}};
    for (const auto& [text, handler] : textChanges)
        connect(text, &QLineEdit::textChanged, this, handler);

    platform::centerOnScreen(this);
}

Form2::~Form2() = default;

void Form2::Form_Load() {
    const platform::ErrorTrap trap(kLoadLocation);
    trap.step(102, [&] { SetFaceColors(this); });
    trap.step(104, [&] { setWindowIcon(main_.windowIcon()); });
    LoadHandPointer(*this, trap, 106, 108);
    trap.step(110, [&] { setWindowTitle(DisplayName); });
    int label = 112;
    for (QLineEdit* text : {Text1, Text2, Text3, Text4, Text5, Text6, Text7, Text8}) {
        trap.step(label, [&] { text->clear(); });
        label += 2;
    }
}

void Form2::PushButton2_Click() {
    const platform::ErrorTrap trap(kBackLocation);
    trap.step(100, [&] { main_.show(); });
    trap.step(102, [&] { hide(); });
}

void Form2::selectChangeToWhenFilled(const QLineEdit* box, QRadioButton* changeTo) {
    if (!box->text().isEmpty())
        changeTo->setChecked(true);
}

void Form2::mouseMoveEvent(QMouseEvent* event) {
    Form_MouseMove();
    QWidget::mouseMoveEvent(event);
}

void Form2::closeEvent(QCloseEvent* event) {
    event->accept();
    platform::current().program->end();
}
