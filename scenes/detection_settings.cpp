/*
 * Copies the threshold and minimum scene length into the settings that App::detect_scenes reads,
 * and shows each in its label.
 */
#include <QCheckBox>
#include <QLabel>

#include "app/app.h"

void App::_update_threshold_label(int value) {
    scene_threshold = value;
    threshold_label->setText(QString("感度: %1").arg(value));
}

void App::_update_min_scene_len_label(int value) {
    min_scene_len = value;
    min_scene_len_label->setText(QString("最小シーン長: %1").arg(value));
}

bool App::luma_only() const {
    return luma_only_check->isChecked();
}
