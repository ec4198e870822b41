// A plain widget whose painting and mouse handling are left to hooks, for
// windows that draw a picture of their own (the space map) rather than
// arrange controls.
//
// The paint hook gets a painter on the widget and the rectangle to redraw;
// positions are in the widget's pixels. Hooks left unset do nothing.
// Keys are not handled here: they go on to the window. User-interface
// thread only.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>

class QPainter;

namespace ravlin {

class PaintArea : public QWidget {
    Q_OBJECT

  public:
    explicit PaintArea(QWidget* parent = nullptr);

    void SetOnPaint(std::function<void(QPainter&, const QRect& dirty)> hook) {
        onPaint_ = std::move(hook);
    }
    // The pointer moved over the widget (no button needed), or left it.
    void SetOnPointer(std::function<void(QPoint)> hook) { onPointer_ = std::move(hook); }
    void SetOnLeave(std::function<void()> hook) { onLeave_ = std::move(hook); }
    // The left button was pressed, or double-clicked.
    void SetOnClick(std::function<void(QPoint)> hook) { onClick_ = std::move(hook); }
    void SetOnDoubleClick(std::function<void(QPoint)> hook) { onDoubleClick_ = std::move(hook); }
    void SetOnResize(std::function<void()> hook) { onResize_ = std::move(hook); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::function<void(QPainter&, const QRect&)> onPaint_;
    std::function<void(QPoint)> onPointer_;
    std::function<void()> onLeave_;
    std::function<void(QPoint)> onClick_;
    std::function<void(QPoint)> onDoubleClick_;
    std::function<void()> onResize_;
};

}  // namespace ravlin
