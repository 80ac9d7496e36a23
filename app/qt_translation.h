// Qt's own texts in the program's language: the titles, labels and buttons
// of its file and colour dialogs and of its message boxes come from Qt's
// "qtbase" catalogue of the chosen language, which is installed for Chinese
// and removed for English. Widgets that are open when the catalogue changes
// are told (a language change event) and show their texts anew.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QTranslator>
#include <cstdint>

class CQtTranslation {
public:
    // `folder` holds the catalogues (qtbase_zh_CN.qm); empty: Qt's own
    // translations folder.
    explicit CQtTranslation(QString folder = QString());
    ~CQtTranslation();
    CQtTranslation(const CQtTranslation&) = delete;
    CQtTranslation& operator=(const CQtTranslation&) = delete;

    // Installs the catalogue of the dictionary language `language`
    // (CDictionary::kChinese), or removes the installed one for any other.
    // False when the Chinese catalogue cannot be read: Qt's texts then stay
    // English.
    bool Select(int32_t language);
    bool IsInstalled() const { return m_installed; }

private:
    void Remove();

    QString m_folder;
    QTranslator m_translator;
    bool m_installed = false;
};
