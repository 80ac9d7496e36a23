// The words of the "dialog" page: the undo list, the export's progress box,
// the HTML message box and the messages it shows, the colour views and
// their relays, the about box, the current language and the clearing of the
// page when its window closes.
//
// Threads: any.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "document/file/product_information.h"
#include "document/model/page_sink.h"
#include "platform/wide_string.h"

namespace dialog_page {

// Listed lines longer than this are cut, so that the whole list, even
// escaped, fits one big row.
inline constexpr int32_t kMaxListedText = 1000;

// The undo list as HTML: one line per entry, escaped and cut, the current
// one highlighted, the others going to their entry when clicked;
// "<div>(Empty)</div>" (translated) for no lines.
CString HistoryHtml(const std::vector<CHistoryListLine>& lines);
// "show_history," and the list.
CString ShowHistoryText(const std::vector<CHistoryListLine>& lines);

// "progress2," and the translated "Export".
CString ExportStartedText();
// "update_progress2,<waiting prefix><block name, escaped>,<done>/<total>,
// <block done>/<block total>".
CString ExportProgressText(bool waiting, const CString& blockName, int32_t blocksDone, int32_t blocksTotal,
                           int32_t blockDone, int32_t blockTotal);

// "progress3," and the translated "Publish".
CString PublishStartedText();
// A publish's progress while it renders its previews (waiting: the canvas's
// pass still runs; else the label): "update_progress3,<prefix><block name,
// escaped>,<done>/<total>,<block done>/<block total>,<step>/<steps>"; while
// it uploads: "update_progress3,<label>,<step>/<steps>".
CString PublishRenderProgressText(const CString& prefix, const CString& blockName, int32_t blocksDone,
                                  int32_t blocksTotal, int32_t blockDone, int32_t blockTotal, int32_t step,
                                  int32_t stepCount);
CString PublishUploadProgressText(const CString& label, int32_t step, int32_t stepCount);

// The longest HTML text and buttons text that the message box shows whole.
inline constexpr int32_t kMaxMessageText = 10000;
inline constexpr int32_t kMaxButtonsText = 200;

// One message box as the shell shows it: its title, its HTML text (escaped
// where it quotes a text from outside, within kMaxMessageText) and its
// buttons ("[answer]label" pairs, the default one marked "*"; empty for the
// one "OK" button).
struct CMessageText {
    CString title;
    CString text;
    CString buttons;
};

// The messages of the file commands and the export, in the current language.
CMessageText CannotOpenMessage(const CString& path);
CMessageText OpenFailedMessage(const CString& failureText);
CMessageText NotAPictureMessage(const CString& path, const CString& failure);
CMessageText ReadFailedMessage(const CString& failure);
CMessageText CannotSaveMessage(const CString& path);
// The save question; its answers are "Save", "Discard" and "Cancel".
CMessageText SaveModifiedQuestion();
CMessageText UnwritableExportTypeMessage();
CMessageText CannotCreateExportFileMessage(const CString& path);
CMessageText ExportFailedMessage();
// The publish's and the download's messages; the texts from outside (the
// server's reply, the product id) are escaped.
CMessageText PublishNotLoggedInMessage();
CMessageText PublishNotSavedMessage();
CMessageText PublishErrorMessage(const CString& text);
CMessageText DownloadFailedMessage(const CString& productId);
// The canvas's delete questions; their answers are "ABORT" (keep),
// "REMOVE_POINT", "REMOVE_CURVE" and "REMOVE_BLOCK".
CMessageText ControlPointMessage();
CMessageText DeletePointQuestion(bool openCurve);
CMessageText DeleteBorderCurveQuestion(bool onlyCurve);
// A refusal or error text of the shop server (already translated), quoted
// as it is in the "Error" box.
CMessageText ServerErrorMessage(const CString& text);
// The shop's message box text for a refused reply (already translated): the
// text escaped, as the shop's message box shows HTML.
CString ShopMessageHtml(const CString& text);
// What the export says of a file type it does not write.
CString UnwritableTypeText();
// The plain failure text of a document named on the command line that
// cannot be opened.
CString CommandLineOpenFailure(const CString& path);

// The buttons of a box that asked for none: one "OK" button, the default.
CString OkButtons();

// One field of the message box's page command: the HTML with each "#"
// written "&num;", each numeric character reference written as its
// character (or the named entity of a markup character), and then each ","
// written "#" (the page turns every "#" back into ","), so that a field
// never splits and shows what the HTML showed.
CString MessageBoxField(const CString& html);
// The page command of a message box: "dialog_message_select,", the text's
// field, "," and the buttons' field: the page sees exactly three fields.
CString MessageSelectCommand(const CString& text, const CString& buttons);

// The colour selection's transparent view: "dialog_color_transparent," and
// the selection's arguments, then the stored base colour.
CString ColorTransparentText(const CString& arguments, int32_t red, int32_t green, int32_t blue);
// "dialog_color_transparent_visible,1" or ",0".
CString TransparentVisibleText(bool visible);
// The colour the system dialog gave, after the prefix the page gave:
// "#<prefix><red>,<green>,<blue>,1".
CString SystemColorText(const CString& prefix, int32_t red, int32_t green, int32_t blue);
// The relays from the colour selection to the transparent view: the
// arguments with each ";" written ",", after
// "#dialog_color_transparent_weight_back," or
// "#dialog_color_transparent_select_color_back,".
CString TransparentWeightBackText(const CString& arguments);
CString TransparentSelectColorBackText(const CString& arguments);
// "color_2_settings," and a block's colour settings as the tool page gave
// them (shown), or as the block's command gave them, each ";" written ","
// (the reply after a change).
CString Color2SettingsText(const CString& arguments);
CString Color2SettingsReplyText(const CString& command);
// The about box: "dialog_help_about<arguments>,<version>," and the fixed
// notice ("All rights reserved.") in the current language.
CString HelpAboutText(const CString& arguments, const CString& version);

// One item of the product information form: escaped with EscapeText and
// with "." written "%2e" as well, since the page splits an option from its
// translation at the first ".".
CString EscapeFormItem(const CString& text);
// The product information form: "product_information,", "disabled,0;" when
// the user may edit the drawing (else "disabled,1;"), then the records of
// the name, productor, description, sex, age group, occupation, race, style
// and product ID, each ending with ";", every item escaped. A productor
// "Anonymous" shows the translated word and a note; a work id of zeros (never
// published) shows a note in place of the identifier.
CString ProductInformationText(const CProductInformation& information, bool editable,
                               const std::array<uint8_t, 16>& workId);

// Tells the page to show itself again in the current language.
inline constexpr char16_t kRefresh[] = u"dialog_refresh";

// Empties a page shown in a dialog window ("dialog" or "color_select")
// once its window has closed.
inline constexpr char16_t kClear[] = u"clear";

} // namespace dialog_page
