// The latency calibration pages: welcome, why and how, the ear-tuning
// measurement and its result.

#include "app/app.hpp"

#include <GLFW/glfw3.h>

// Enter moves from page 0 to 1 to 2, each change going through setCalibrationPage, and Escape on
// page 1 goes back to 0.
void App::openCalibration() {
    closeMenus();
    setCalibrationPage(0);
}

void App::setCalibrationPage(int page) {
    calibrationPage = page;
    // Assigned on every page change, so moving from page 2 to any other clears it.
    calibrationReturn = page == 2;
    // Measuring runs as the guide's ear tuning, so mode is not set to Welcome here.
    if (page == 2)
        startGuide(true);
    else
        mode = Welcome;
}

void App::closeCalibration() {
    calibrationReturn = false;
    mode = Menus;
    showMainMenu();
}

void App::calibrationKey(int key) {
    const bool enter = key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER;
    const bool escape = key == GLFW_KEY_ESCAPE;
    if (calibrationPage == 0) {
        if (enter) setCalibrationPage(1);
        else if (escape) closeCalibration();
    } else if (calibrationPage == 1) {
        if (enter) setCalibrationPage(2);
        else if (escape) setCalibrationPage(0);
    } else if (enter || escape) {
        // From page 2 on there is no step back: either key ends at the title page.
        closeCalibration();
    }
}
