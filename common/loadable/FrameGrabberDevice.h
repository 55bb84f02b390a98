/* The C interface of the frame-grabber device libraries ("Pewterly.so", the
 * simulated frame store, and "V4l2Grabber.so" for V4L2 cameras): the 28
 * required VxD_ exports, the optional Begin_HeadWare/Exit_HeadWare, the blocks
 * they fill and the notices they send to the live video window. Libraries are
 * loaded by bare name from the program's device folder and resolved with dlsym.
 * Every export is plain C and never throws; integers are 32 bits. */
#ifndef FRAME_GRABBER_DEVICE_H
#define FRAME_GRABBER_DEVICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The live video window as the device sees it. post queues a notice to the
 * window's thread and returns at once; send runs it there and waits (bounded)
 * for it; run calls fn(arg) on the window's thread and waits (bounded), so a
 * device thread can change the frame store while nobody draws it. Each returns
 * non-zero when the call was delivered. Any thread may call them while the
 * device is initialised. */
typedef struct VxdWindow {
    void* context;
    int (*post)(void* context, uint32_t message, int32_t wParam, int32_t lParam);
    int (*send)(void* context, uint32_t message, int32_t wParam, int32_t lParam);
    int (*run)(void* context, void (*fn)(void* arg), void* arg);
} VxdWindow;

/* Notices the live video window handles (word parameters in wParam, lParam). */
enum {
    VXD_NOTICE_FRAME_SETUP = 0x464,   /* wParam frame: set the image up from it */
    VXD_NOTICE_GRAB_DONE = 0x465,     /* lParam 0: redraw */
    VXD_NOTICE_FORMAT = 0x466,        /* wParam frame: the format changed */
    VXD_NOTICE_NEW_FRAME = 0x467,     /* a new live frame is in the store */
    VXD_NOTICE_REFRESH = 0x469,       /* redraw now, refresh the information */
    VXD_NOTICE_REDRAW = 0x46A,
    VXD_NOTICE_LAYOUT = 0x46C,        /* wParam 0 redraw request, 1 layout, 1111 redraw */
    VXD_NOTICE_LUT = 0x46E,           /* apply the LUT and lay out again */
    VXD_NOTICE_IDLE = 0x4CE
};

/* Byte offsets of the 1,396-byte device information block. */
enum {
    VXD_INFO_SIZE = 1396,
    VXD_INFO_FLAGS = 2,            /* uint16; bit 15: no picture (plain magenta) */
    VXD_INFO_COLUMNS = 4,          /* uint16 */
    VXD_INFO_ROWS = 6,             /* uint16 */
    VXD_INFO_BITS = 8,             /* uint16: 8 or 24 */
    VXD_INFO_BITMAP_HEADER = 52,   /* 40-byte bitmap information header */
    VXD_INFO_FRAMES_HELD = 1144,   /* int32 */
    VXD_INFO_CURRENT_FRAME = 1148, /* int32 */
    VXD_INFO_SINGLE_GRAB = 1192,   /* int32: frame a grab with frame -1 fills */
    VXD_INFO_CAPACITY = 1196       /* int32: largest number of frames */
};

/* The frame image block VxD_GetImageFrames fills: a bitmap information header
 * with 256 colours, then the address of the frame's pixel bytes (rows bottom-up,
 * each padded to 4 bytes, 24-bit pixels blue, green, red). The bytes stay valid
 * until the store is reformatted, reallocated or the device is exited. */
typedef struct VxdFrameImageBlock {
    uint8_t bitmapInfo[40 + 256 * 4];
    uint8_t* bits;
} VxdFrameImageBlock;

/* Commands of VxD_HardwareContorl (first argument). */
enum {
    VXD_CMD_SELECT_FRAME = 1,  /* (0, frame) */
    VXD_CMD_FORMAT = 2,        /* (bit count, height << 16 | width) */
    VXD_CMD_ALLOCATE = 3,      /* (-1, frames or -1) */
    VXD_CMD_COPY_FRAME = 4,    /* (frame, buffer of columns x rows bytes, top row first) */
    VXD_CMD_PLAY = 5,          /* (-1, buffer): show it; (-pos - 2, 0): play back from pos */
    VXD_CMD_GRAB_ONE = 7,      /* (frame or -1, 0) */
    VXD_CMD_GRAB_SEQUENCE = 8, /* (first frame, wait << 16 | count) */
    VXD_CMD_SETTINGS_DIALOG = 9,
    VXD_CMD_SETTINGS_FILE = 10, /* (0 read / 1 write, FILE*) */
    VXD_CMD_SHOOT = 12,         /* (2 or 4, y << 16 | x) */
    VXD_CMD_LIVE = 13           /* (1 live, 0 frozen): project extension */
};

typedef int32_t (*VxD_Initialize_t)(const VxdWindow* window, int32_t reserved);
typedef int32_t (*VxD_GetImageDeviceInfo_t)(uint8_t* block);
typedef int32_t (*VxD_GetImageFrames_t)(int32_t frame, VxdFrameImageBlock* block);
typedef int32_t (*VxD_HardwareContorl_t)(int32_t command, int32_t first, intptr_t second);
typedef int32_t (*VxD_UpDate_t)(void);
typedef int32_t (*VxD_Lut_t)(const uint8_t* lut); /* WriteImageLut and friends: 1,024 bytes */
typedef int32_t (*VxD_Row_t)(int32_t x, int32_t row, int32_t lastColumn, uint8_t* buffer);
typedef int32_t (*VxD_Rect_t)(int32_t x, int32_t y, int32_t lastColumn, int32_t lastRow, uint8_t* buffer);
typedef int32_t (*VxD_Plain_t)(void); /* the exports the controls never call */
typedef void (*VxD_HeadWare_t)(void);

/* Test export of the simulated library only: copies the call log (one line
 * per export call, e.g. "HardwareContorl 3 -1 64") into buffer, NUL-terminated,
 * and clears it when clear is non-zero; returns the log's full length. */
typedef int32_t (*Pewterly_TestCallLog_t)(char* buffer, int32_t size, int32_t clear);

#ifdef __cplusplus
}
#endif

#endif
