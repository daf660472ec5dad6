/* The LZMA SDK's multi-threaded LZMA2 decoder (Lzma2DecMt.c, compiled here
   instead of on its own) with a guard on the thread pool it runs on.

   The pool (MtDec.c) gives each coder thread a block to parse, then has it
   set the block up (PreCode: the output buffer for the block and the
   probability tables) and decode it (Code). When an earlier block fails
   while a thread finishes parsing its own, that thread skips the set-up but
   still decodes: into the output buffer of an earlier and possibly smaller
   block, or, on its first block, through tables and a buffer it never got
   (a store through a null pointer, found by fuzzing damaged archives). The
   pool throws that thread's output away in any case. The guard wraps the
   decoder's callbacks for the length of one MtDec_Code: a block is decoded
   only after its own set-up succeeded, otherwise Code fails at once, which
   the pool already handles as a failed block.

   Each coder index is only ever run by its own thread, so the flags need no
   lock. */
#include "MtDec.h"

static SRes guarded_mtdec_code(CMtDec *p);

#define MtDec_Code guarded_mtdec_code
#include "Lzma2DecMt.c"
#undef MtDec_Code

typedef struct
{
  IMtDecCallback2 vt;
  IMtDecCallback2 *inner;
  void *object;
  Byte ready[MTDEC_THREADS_MAX]; /* the coder's current block was set up */
} GuardedCallbacks;

static void guard_parse(void *pp, unsigned coder, CMtDecCallbackInfo *ci)
{
  GuardedCallbacks *g = (GuardedCallbacks *)pp;
  if (ci->startCall)
    g->ready[coder] = 0;
  g->inner->Parse(g->object, coder, ci);
}

static SRes guard_precode(void *pp, unsigned coder)
{
  GuardedCallbacks *g = (GuardedCallbacks *)pp;
  SRes res = g->inner->PreCode(g->object, coder);
  g->ready[coder] = (Byte)(res == SZ_OK);
  return res;
}

static SRes guard_code(void *pp, unsigned coder, const Byte *src, size_t srcSize, int srcFinished,
    UInt64 *inCodePos, UInt64 *outCodePos, int *stop)
{
  GuardedCallbacks *g = (GuardedCallbacks *)pp;
  if (!g->ready[coder])
  {
    *inCodePos = 0;
    *outCodePos = 0;
    *stop = True;
    return SZ_ERROR_FAIL;
  }
  return g->inner->Code(g->object, coder, src, srcSize, srcFinished, inCodePos, outCodePos, stop);
}

static SRes guard_write(void *pp, unsigned coder, BoolInt needWriteToStream, const Byte *src, size_t srcSize,
    BoolInt isCross, BoolInt *needContinue, BoolInt *canRecode)
{
  GuardedCallbacks *g = (GuardedCallbacks *)pp;
  return g->inner->Write(g->object, coder, needWriteToStream, src, srcSize, isCross, needContinue, canRecode);
}

static SRes guarded_mtdec_code(CMtDec *p)
{
  GuardedCallbacks g;
  SRes res;
  unsigned i;
  g.vt.Parse = guard_parse;
  g.vt.PreCode = guard_precode;
  g.vt.Code = guard_code;
  g.vt.Write = guard_write;
  g.inner = p->mtCallback;
  g.object = p->mtCallbackObject;
  for (i = 0; i < MTDEC_THREADS_MAX; i++)
    g.ready[i] = 0;
  p->mtCallback = &g.vt;
  p->mtCallbackObject = &g;
  res = MtDec_Code(p);
  p->mtCallback = g.inner;
  p->mtCallbackObject = g.object;
  return res;
}
