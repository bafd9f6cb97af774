/* What the skin library hands the program to draw with, and how it reaches
 * the program.
 *
 * The library carries no window toolkit of its own: it reads a skin and
 * passes the program one SkinhLook, a struct of plain data, through a C
 * function that the program exports under the name SKINH_HOST_APPLY_NAME.
 * The program's style draws buttons, edit boxes, scroll bars and indicators
 * from it and sets the application's palette.
 *
 * This header is shared by the library and the program, and is plain C so
 * that nothing of either side's C++ crosses the boundary (no classes, no
 * exceptions, no allocation that the other side frees).
 *
 * Versions: `version` changes only when the meaning of a field changes.
 * Fields are only ever added or dropped at the end, so a reader takes a look
 * whose `size` is at least the size of the fields it knows and ignores the
 * rest.  (A library of this version's first release also handed over the
 * skin's name, at the end, which no program read.) */
#ifndef NUMVELLA_SKINH_LOOK_H
#define NUMVELLA_SKINH_LOOK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SKINH_LOOK_VERSION 1u

/* The colours of a skin, in the order of a skin file's colours. */
enum SkinhRole {
  SKINH_WINDOW,        /* window and dialog face */
  SKINH_WINDOW_TEXT,   /* text drawn directly on the face */
  SKINH_BASE,          /* background of edit boxes */
  SKINH_TEXT,          /* text in edit boxes */
  SKINH_BUTTON_TOP,    /* button gradient, top */
  SKINH_BUTTON_BOTTOM, /* button gradient, bottom */
  SKINH_BUTTON_TEXT,
  SKINH_HIGHLIGHT, /* selection, focus, checked indicators */
  SKINH_HIGHLIGHTED_TEXT,
  SKINH_BORDER, /* frames of buttons, edit boxes and indicators */
  SKINH_DISABLED_TEXT,
  SKINH_ROLE_COUNT
};

typedef struct SkinhRgba {
  uint8_t r, g, b, a; /* a = 255 is opaque */
} SkinhRgba;

/* The largest corner radius a skin can give. */
#define SKINH_MAX_RADIUS 20

typedef struct SkinhLook {
  uint32_t size;    /* sizeof(SkinhLook) as the library that filled it knows it */
  uint32_t version; /* SKINH_LOOK_VERSION */
  int32_t aero;     /* non-zero: the translucent "glass" faces */
  int32_t radius;   /* corner radius in pixels, 0..SKINH_MAX_RADIUS */
  SkinhRgba colours[SKINH_ROLE_COUNT];
} SkinhLook;

/* Whether a reader of this version can draw `look`: what the program checks
 * before it draws, on every side of the boundary alike. */
static inline int SkinhLookReadable(const SkinhLook *look) {
  return look->version == SKINH_LOOK_VERSION && look->size >= sizeof(SkinhLook) && look->radius >= 0 &&
         look->radius <= SKINH_MAX_RADIUS;
}

/* The program's side: applies `look` to the whole application and returns 0,
 * or returns non-zero and changes nothing (no application to apply it to, or
 * a look it cannot read). `look` is only read, and only during the call. */
typedef int (*SkinhHostApply)(const SkinhLook *look);

#define SKINH_HOST_APPLY_NAME "NumvellaSkinHost_Apply"

#ifdef __cplusplus
}
#endif

#endif /* NUMVELLA_SKINH_LOOK_H */
