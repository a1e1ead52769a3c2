/* A host program built against the installed library through pkg-config: programs a
 * small image into the radio on the device given, through WriteToRadio. */
#include <stdio.h>
#include <zervane/zervane.h>

static int Show(void* context, const char* text, unsigned style) {
  (void)context;
  (void)style;
  fprintf(stderr, "message: %s\n", text);
  return ZERVANE_IDOK;
}

int main(int argc, char** argv) {
  uint8_t image[40];
  for (int i = 0; i < 40; ++i) {
    image[i] = (uint8_t)(i * 3);
  }
  if (argc != 2 || ZervaneSetPortDevice(2, argv[1]) != 0) {
    fprintf(stderr, "usage: host DEVICE\n");
    return 2;
  }
  ZervaneSetMessageHandler(Show, NULL);
  ZervaneByteArray array = {NULL, image, 40, 40, 0};
  int32_t result = 0;
  WriteToRadio(2, 0x300, &array, &result);
  printf("WriteToRadio result: %d\n", result);
  return result == 1 ? 0 : 1;
}
