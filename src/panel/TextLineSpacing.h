#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QQuickTextDocument>
class QTextDocument;

namespace olto {

// Extra space between the lines of a TextEdit (which, unlike Text, has no lineHeight): every
// block of its document gets `spacing` points added below each line, again after each change
// of the text.
class TextLineSpacing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit TextLineSpacing(QObject *parent = nullptr) : QObject(parent) {}

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);

signals:
    void documentChanged();
    void spacingChanged();

private:
    void apply();

    QPointer<QQuickTextDocument> m_document;
    QPointer<QTextDocument> m_textDocument;
    QMetaObject::Connection m_contentsConnection;
    double m_spacing = 0;
    bool m_isApplying = false;
};

} // namespace olto
