/*
 * Hands a widget's paint, mouse, leave and resize events to optional hooks. A left press or
 * double-click with a hook set ends there; moves, leaving and resizing reach both the hook and
 * QWidget.
 */
#include "platform/qt/paint_area.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace ravlin {

PaintArea::PaintArea(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel is drawn by the hook; Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintArea::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (onPaint_) {
        onPaint_(painter, event->rect());
    } else {
        // The widget promises Qt to paint every pixel, so with no hook it must fill the area
        // itself.
        painter.fillRect(event->rect(), palette().window());
    }
}

void PaintArea::mouseMoveEvent(QMouseEvent* event) {
    if (onPointer_) onPointer_(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void PaintArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClick_) {
        setFocus(Qt::MouseFocusReason);
        onClick_(event->position().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

void PaintArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onDoubleClick_) {
        onDoubleClick_(event->position().toPoint());
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void PaintArea::leaveEvent(QEvent* event) {
    if (onLeave_) onLeave_();
    QWidget::leaveEvent(event);
}

void PaintArea::resizeEvent(QResizeEvent* event) {
    // QWidget goes first, the hook after it.
    QWidget::resizeEvent(event);
    if (onResize_) onResize_();
}

}  // namespace ravlin
