#include "ui/export/PreviewLabel.h"

#include <QResizeEvent>

AspectRatioPreviewLabel::AspectRatioPreviewLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setAlignment(Qt::AlignCenter);
    // The shown picture follows the label's size, never the other way round: without this the
    // picture's size would become the label's minimum and the window could no longer shrink.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void AspectRatioPreviewLabel::setPreviewPixmap(const QPixmap& pixmap)
{
    _source_pixmap = pixmap;
    _rescale();
}

void AspectRatioPreviewLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    _rescale();
}

void AspectRatioPreviewLabel::_rescale()
{
    if (_source_pixmap.isNull())
        return;
    setPixmap(_source_pixmap.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
