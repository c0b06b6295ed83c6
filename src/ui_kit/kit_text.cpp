#include "ui_kit/kit_text.hpp"
