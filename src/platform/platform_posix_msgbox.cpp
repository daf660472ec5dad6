// The POSIX message box: SDL's, which speaks to the desktop in use.
#include <SDL.h>

#include "platform/platform.h"

void platform_message_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title ? title : "", text ? text : "", nullptr);
}
