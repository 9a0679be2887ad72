#pragma once

#include <QLineEdit>
#include <QRadioButton>
#include <QRect>
#include <QWidget>
#include <array>

#include "engine/core/property.h"
#include "platform/controls.h"
#include "platform/pointer.h"
#include "properties/powerpoint1.h"

// The properties window: for each of eight built-in properties, leave it alone or write a
// text (the Title may take each file's name instead), and the batch run over the file list.
// The controls are the only store of the choices; nothing of them is saved.
class Form2 : public platform::Window {
    Q_OBJECT
  public:
    // `mainWindow` is shown again by "< Back" and lends its icon; `files` is the list the
    // batch run works through.
    Form2(QWidget& mainWindow, const platform::ListView& files);
    ~Form2() override;

    // Runs once, before the window is first shown.
    void Form_Load();

    void PushButton1_Click();  // "Start Changing": the batch run
    void PushButton2_Click();  // "< Back"

    // Typing into a box chooses its frame's "Change to:".
    void Text1_Change() { selectChangeToWhenFilled(0); }
    void Text2_Change() { selectChangeToWhenFilled(1); }
    void Text3_Change() { selectChangeToWhenFilled(2); }
    void Text4_Change() { selectChangeToWhenFilled(3); }
    void Text5_Change() { selectChangeToWhenFilled(4); }
    void Text6_Change() { selectChangeToWhenFilled(5); }
    void Text7_Change() { selectChangeToWhenFilled(6); }
    void Text8_Change() { selectChangeToWhenFilled(7); }

    // Hover feedback: a button shows the custom pointer, the surface and the frames the
    // default one; none of them replaces the hourglass.
    void PushButton_MouseMove() { showHoverPointer(platform::vbCustom); }
    void Form_MouseMove() { showHoverPointer(platform::vbDefault); }
    void Frame_MouseMove() { showHoverPointer(platform::vbDefault); }

    // Set while a batch run is under way, so that a second one does not start.
    bool Busy = false;

    platform::PushButton* PushButton1;
    platform::PushButton* PushButton2;
    platform::ProgressBar* ProgressBar1;
    platform::Frame* Frame1;
    platform::Frame* Frame2;
    platform::Frame* Frame3;
    platform::Frame* Frame4;
    platform::Frame* Frame5;
    platform::Frame* Frame6;
    platform::Frame* Frame7;
    platform::Frame* Frame8;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QLineEdit* Text3;
    QLineEdit* Text4;
    QLineEdit* Text5;
    QLineEdit* Text6;
    QLineEdit* Text7;
    QLineEdit* Text8;
    QRadioButton* Option1;  // Title: "Use filename"
    QRadioButton* Option2;  // Title: "Do not change"
    QRadioButton* Option3;  // Title: "Change to:"
    QRadioButton* Option4;  // Subject: "Change to:"
    QRadioButton* Option5;
    QRadioButton* Option6;
    QRadioButton* Option7;  // Author: "Change to:"
    QRadioButton* Option8;
    QRadioButton* Option9;  // Manager: "Change to:"
    QRadioButton* Option10;
    QRadioButton* Option11;  // Company: "Change to:"
    QRadioButton* Option12;
    QRadioButton* Option13;  // Category: "Change to:"
    QRadioButton* Option14;
    QRadioButton* Option15;  // Keywords: "Change to:"
    QRadioButton* Option16;
    QRadioButton* Option17;  // Comments: "Change to:"

    // One row per property, in the engine's order: where its frame sits, its controls, and
    // their places in the designed tab order. The window is built, wired and cleared from
    // these rows, and the batch run writes what they hold. The Title's "Use filename"
    // (Option1) is the one control outside them.
    struct PropertyRow {
        engine::Property property;
        QRect frameTwips;
        int doNotChangeTop;
        int textHeight;
        platform::Frame* Form2::*frame;
        QLineEdit* Form2::*text;
        QRadioButton* Form2::*changeTo;
        QRadioButton* Form2::*doNotChange;
        void (Form2::*textChange)();
        int textTab;
        int changeToTab;
        int doNotChangeTab;
    };
    static const std::array<PropertyRow, engine::kMainProperties.size()> kPropertyRows;

    // What the controls ask to write now, row by row.
    PowerPoint1::Choices CurrentChoices() const;

  private:
    void selectChangeToWhenFilled(size_t row);

    QWidget& mainWindow_;
    const platform::ListView& files_;
};
