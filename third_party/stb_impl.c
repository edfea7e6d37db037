/* The one translation unit that holds the stb implementations. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

/* stb_truetype's packing API uses stb_rect_pack when it is included first. */
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
