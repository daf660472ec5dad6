/* The peer of the start-up benchmark: a minimal SDL program that opens the
   launcher's window (same size and flags, the same renderer choice made the
   same way: the accelerated renderer unless it runs on a software
   rasterizer, then SDL's software renderer drawing straight into the window;
   where SDL's first renderer is not OpenGL, the system's OpenGL is asked
   first in a hidden window), presents one cleared frame, says so on standard
   output and exits. */
#define SDL_MAIN_HANDLED /* a plain main, on Windows too */
#include <SDL.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <SDL_system.h>
#include <d3d9.h>
#endif

static int is_software(const char* name) {
    char lower[256];
    size_t i;
    for (i = 0; name && name[i] && i + 1 < sizeof lower; i++) lower[i] = (char)SDL_tolower((unsigned char)name[i]);
    lower[i] = 0;
    return strstr(lower, "llvmpipe") || strstr(lower, "softpipe") || strstr(lower, "swiftshader") ||
           strstr(lower, "software rasterizer") || strstr(lower, "microsoft basic render driver");
}

static int on_software_rasterizer(SDL_Renderer* r) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0) return 0;
    if (strncmp(info.name, "opengl", 6) == 0) {
        typedef const unsigned char* (*GetStringFn)(unsigned int);
        GetStringFn get = (GetStringFn)SDL_GL_GetProcAddress("glGetString");
        return get && is_software((const char*)get(0x1F01));
    }
#ifdef _WIN32
    {
        IDirect3DDevice9* device = SDL_RenderGetD3D9Device(r);
        IDirect3D9* d3d = NULL;
        D3DDEVICE_CREATION_PARAMETERS params;
        D3DADAPTER_IDENTIFIER9 id;
        int soft = 0;
        if (!device) return 0;
        if (SUCCEEDED(IDirect3DDevice9_GetCreationParameters(device, &params)) &&
            SUCCEEDED(IDirect3DDevice9_GetDirect3D(device, &d3d)) && d3d) {
            if (SUCCEEDED(IDirect3D9_GetAdapterIdentifier(d3d, params.AdapterOrdinal, 0, &id)))
                soft = is_software(id.Description);
            IDirect3D9_Release(d3d);
        }
        IDirect3DDevice9_Release(device);
        return soft;
    }
#else
    return 0;
#endif
}

/* The system's OpenGL names a software rasterizer (asked in a hidden window). */
static int system_gl_is_software(void) {
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    SDL_GLContext gl;
    int soft = 0;
    if (!probe) return 0;
    gl = SDL_GL_CreateContext(probe);
    if (gl) {
        typedef const unsigned char* (*GetStringFn)(unsigned int);
        GetStringFn get = (GetStringFn)SDL_GL_GetProcAddress("glGetString");
        soft = get && is_software((const char*)get(0x1F01));
        SDL_GL_DeleteContext(gl);
    }
    SDL_DestroyWindow(probe);
    return soft;
}

static int first_driver_is_opengl(void) {
    SDL_RendererInfo info;
    return SDL_GetRenderDriverInfo(0, &info) == 0 && info.name && strncmp(info.name, "opengl", 6) == 0;
}

int main(int argc, char** argv) {
    SDL_Window* w;
    SDL_Renderer* r;
    SDL_Event e;
    const char* asked = SDL_getenv("SDL_RENDER_DRIVER");
    (void)argc;
    (void)argv;
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 1;
    w = SDL_CreateWindow("Tarvelo Vorlix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 540,
                         SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w) return 1;
    r = NULL;
    if ((asked && *asked) || first_driver_is_opengl() || !system_gl_is_software())
        r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (r && !(asked && *asked) && on_software_rasterizer(r)) {
        SDL_DestroyRenderer(r);
        r = NULL;
    }
    if (!r) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!r) return 1;
    SDL_ShowWindow(w);
    while (SDL_PollEvent(&e)) {
    }
    SDL_SetRenderDrawColor(r, 5, 10, 31, 255);
    SDL_RenderClear(r);
    SDL_RenderPresent(r);
    printf("presented 1 frames\n");
    fflush(stdout);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
