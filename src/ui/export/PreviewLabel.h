#pragma once

#include <QLabel>
#include <QPixmap>

// A label that shows a picture scaled to its own size, keeping the aspect ratio. The full-size
// picture is kept, so growing the label again gives a sharp image.
class AspectRatioPreviewLabel final : public QLabel {
    Q_OBJECT

public:
    explicit AspectRatioPreviewLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setPreviewPixmap(const QPixmap& pixmap);
    const QPixmap& source_pixmap() const { return _source_pixmap; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _rescale();

    QPixmap _source_pixmap;
};
