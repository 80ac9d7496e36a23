/*
 * Loads Qt's Chinese catalogue into the one translator this object owns and installs it in the
 * application, or takes it out again for other languages; m_installed keeps either step from being
 * done twice.
 */
#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <cstdio>

#include "foundation/text/dictionary.h"

CQtTranslation::CQtTranslation(QString folder) : m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

CQtTranslation::~CQtTranslation()
{
    Remove();
}

bool CQtTranslation::Select(int32_t language)
{
    if (language != CDictionary::kChinese) {
        Remove();
        return true;
    }
    if (m_installed)
        return true;
    // A failed load leaves m_installed false, so the next Select for Chinese tries the file again.
    if (!m_translator.load(QStringLiteral("qtbase_zh_CN"), m_folder)) {
        fprintf(stderr, "Lumivor: Qt's Chinese texts are missing in %s (qtbase_zh_CN.qm)\n",
                qPrintable(m_folder));
        return false;
    }
    m_installed = QCoreApplication::installTranslator(&m_translator);
    return m_installed;
}

void CQtTranslation::Remove()
{
    if (!m_installed)
        return;
    QCoreApplication::removeTranslator(&m_translator);
    m_installed = false;
}
