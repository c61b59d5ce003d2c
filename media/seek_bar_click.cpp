#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include "app/app.h"

namespace {

QStyleOptionSlider slider_option(const QSlider& slider) {
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.singleStep = slider.singleStep();
    option.pageStep = slider.pageStep();
    option.upsideDown = slider.invertedAppearance();
    return option;
}

}  // namespace

// A left press on the seek bar beside its handle puts the handle under the pointer, as a click on
// the cut strip goes to the frame there; the slider then drags it from that place, and the
// release seeks as any release does. A press on the handle itself only takes it.
void App::move_seek_handle_to_press(const QMouseEvent& press) {
    if (!seek_bar->isEnabled() || seek_bar->maximum() <= seek_bar->minimum()) return;
    const QStyleOptionSlider option = slider_option(*seek_bar);
    const QStyle* style = seek_bar->style();
    const QRect handle =
        style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, seek_bar);
    const QPoint at = press.position().toPoint();
    if (handle.contains(at)) return;
    const QRect groove =
        style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, seek_bar);
    // The handle's centre goes under the pointer: its left edge travels the groove less its width.
    const int span = groove.width() - handle.width();
    const int offset = at.x() - groove.x() - handle.width() / 2;
    seek_bar->setValue(QStyle::sliderValueFromPosition(seek_bar->minimum(), seek_bar->maximum(),
                                                       offset, span, option.upsideDown));
}
