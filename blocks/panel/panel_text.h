// The tool panel's two texts while a panel is built: the HTML the "tool" page
// shows and the script lines it runs after it, with the operations that write
// one control each (icon spans, split lines, tips, check boxes, icon sliders).
// The texts written here are a contract with the page, which parses the icon
// span fields and runs the script calls: every format below is exact.
//
// Threads: one panel is built at a time. The builder holds BuildLock() for the
// whole build (the control thread's rebuild and a command's immediate rebuild
// never overlap); the texts and the disable flag are touched only under it.
// FormatTemp's ring of ten texts is per thread, so a command formatting a
// message on the user-interface thread never overwrites a text that a panel
// build on the control thread still uses.
#pragma once

#include <cstdint>

#include "platform/critical_section.h"
#include "platform/format.h"
#include "platform/wide_string.h"

class CPanelText {
public:
    // Label positions of an icon span (field 7).
    enum ELabelPosition : int32_t { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3, kTitle = 4 };

    // The id of a rename field and the command the page completes with the
    // new name (fields 12 and 13 of an icon span).
    struct SRename {
        const char16_t* id;
        const char16_t* command;
    };

    CPanelText() = default;
    CPanelText(const CPanelText&) = delete;
    CPanelText& operator=(const CPanelText&) = delete;

    // Held by whoever builds a panel, for the whole build.
    CCriticalSection& BuildLock() { return m_buildLock; }

    // Empties both texts (the start of a build).
    void Clear();
    const CString& GetHtml() const { return m_html; }
    const CString& GetScript() const { return m_script; }

    // While set, every control written is disabled whatever its own argument.
    void SetDisabled(bool disabled) { m_disabled = disabled; }
    bool IsDisabled() const { return m_disabled; }

    // HTML += text (null adds nothing).
    void AppendHtml(const char16_t* text);
    void AppendHtml(const CString& text) { m_html += text; }
    template <class... Args>
    void AppendHtmlFormat(const char16_t* format, const Args&... args)
    {
        m_html += FormatText(format, args...);
    }
    void AppendScript(const CString& line) { m_script += line; }

    // Formats into the next of this thread's ten temporary texts and returns
    // it; the text stays valid until ten further calls on the same thread.
    template <class... Args>
    static const CString& FormatTemp(const char16_t* format, const Args&... args)
    {
        CString& slot = NextTemp();
        slot = FormatText(format, args...);
        return slot;
    }

    // HTML += the tips picture followed by the text.
    void AppendTip(const char16_t* text);
    // A horizontal rule; "low" picks the low rule picture. With a title the
    // rule is drawn under the (unescaped) title.
    void AppendSplitLine(bool low = false, const char16_t* title = nullptr);

    // One icon button as a hidden span of thirteen fields: image, label and
    // command are escaped, disabled is forced by the panel's disable flag;
    // "&nbsp;&nbsp;&nbsp;" follows when addSpacing is set.
    void AppendIconSpan(const char16_t* image, const char16_t* label, const char16_t* command,
                        int32_t imageWidth, int32_t imageHeight, ELabelPosition position, bool highlighted,
                        bool disabled, int32_t cellWidth, int32_t cellHeight, const SRename* rename,
                        bool addSpacing);

    // A check box in the span of the element id; the page appends "1;" or "0;"
    // to the command.
    void AppendCheckbox(const char16_t* caption, const char16_t* id, bool checked, const char16_t* command,
                        bool disabled);

    // A slider from 0 to 1 with three thumbnails (at 0, at 1 and at the current
    // value); the page appends the value and the final-value flag.
    void AppendIconSlider(double value, const char16_t* caption, const char16_t* id, const char16_t* iconAt0,
                          const char16_t* iconAt1, const char16_t* iconAtValue, const char16_t* command);

    // The "Load default" button of a block panel: an icon span of the
    // load_default.png picture with the none-kind command, spacing after it.
    void AppendLoadDefaultButton(const char16_t* command);

    // A control's caption: the dictionary's text for the English caption, or
    // the empty text when the dictionary lacks it.
    static const char16_t* Caption(const char16_t* english);

    // The placeholder every value control writes into the HTML.
    void AppendControlSpan(const char16_t* id);

private:
    static CString& NextTemp();

    CCriticalSection m_buildLock;
    CString m_html;
    CString m_script;
    bool m_disabled = false;
};
