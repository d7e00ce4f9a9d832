#include "panel/TextLineSpacing.h"

#include <QQuickTextDocument>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace olto {

void TextLineSpacing::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    disconnect(m_contentsConnection);
    m_document = document;
    m_textDocument = document ? document->textDocument() : nullptr;
    if (m_textDocument)
        m_contentsConnection = connect(m_textDocument, &QTextDocument::contentsChanged, this, &TextLineSpacing::apply);
    emit documentChanged();
    apply();
}

void TextLineSpacing::setSpacing(double spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    emit spacingChanged();
    apply();
}

void TextLineSpacing::apply()
{
    // Setting the format changes the contents again.
    if (!m_textDocument || m_isApplying)
        return;
    m_isApplying = true;
    QTextCursor cursor(m_textDocument);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(m_spacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
    m_isApplying = false;
}

} // namespace olto
