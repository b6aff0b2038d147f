/*
 * Gives a document's blocks one proportional line height, set again when the document or factor is
 * replaced and whenever the contents change, so pasted paragraphs get it too.
 */
#include "lineheight.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

void LineHeight::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    // Otherwise edits to the previous document would go on calling apply() for the new one.
    disconnect(m_watch);
    m_document = document;
    if (m_document && m_document->textDocument())
        m_watch
            = connect(m_document->textDocument(), &QTextDocument::contentsChanged, this, &LineHeight::apply);
    apply();
    emit documentChanged();
}

void LineHeight::setFactor(qreal factor)
{
    if (qFuzzyCompare(factor, m_factor))
        return;
    m_factor = factor;
    apply();
    emit factorChanged();
}

void LineHeight::apply()
{
    // Setting the format changes the contents again; once is enough.
    if (m_applying || !m_document || !m_document->textDocument())
        return;
    m_applying = true;
    QTextCursor cursor(m_document->textDocument());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    // The height is a percentage: a factor of 1.5 gives 150.
    format.setLineHeight(m_factor * 100, QTextBlockFormat::ProportionalHeight);
    // Merging changes the line height alone; alignment, margins and other block properties stay.
    cursor.mergeBlockFormat(format);
    m_applying = false;
}
