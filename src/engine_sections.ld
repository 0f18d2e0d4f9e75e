/* Section layout of the engine executable.
 *
 * The engine is linked with a file alignment of 4 KiB (see CMakeLists.txt), so every
 * section costs up to 4 KiB of padding in the file. This layout keeps the image to five
 * sections with contents: the code with everything read-only behind it (constant data, the
 * pseudo-relocation list), the writable data behind the import tables, the thread-local
 * template (.tls, on its own as the loader expects), the resources and the base
 * relocations. Symbols the C runtime and the linker look for keep their names.
 */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    KEEP (*(SORT_NONE(.init)))
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    /* Constructor and destructor lists: the runtime walks them from a -1 to a 0. */
    ___CTOR_LIST__ = .;
    __CTOR_LIST__ = .;
    LONG (-1);
    KEEP (*(.ctors))
    KEEP (*(.ctor))
    KEEP (*(SORT_BY_NAME(.ctors.*)))
    LONG (0);
    ___DTOR_LIST__ = .;
    __DTOR_LIST__ = .;
    LONG (-1);
    KEEP (*(.dtors))
    KEEP (*(.dtor))
    KEEP (*(SORT_BY_NAME(.dtors.*)))
    LONG (0);
    KEEP (*(SORT_NONE(.fini)))
    *(.gcc_exc)
    PROVIDE (etext = .);
    PROVIDE (_etext = .);
    KEEP (*(.gcc_except_table))
    /* Read-only data. */
    *(.rdata)
    *(SORT(.rdata$*))
    . = ALIGN(4);
    __rt_psrelocs_start = .;
    KEEP (*(.rdata_runtime_pseudo_reloc))
    __rt_psrelocs_end = .;
    /* Unwind tables: the engine links no unwinder (it uses no C++ exceptions), so the
       prebuilt runtime objects' tables are dropped below. Only the start-up object's
       (where the list's start marker lies, which its start-up code offers to an unwinder
       when one is present) and the end object's (the list's terminating zero) stay. */
    KEEP (*crtbegin.o(.eh_frame))
    KEEP (*crtend.o(.eh_frame))
  }
  __rt_psrelocs_size = __rt_psrelocs_end - __rt_psrelocs_start;
  ___RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  __RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  ___RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;
  __RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;

  /* The writable data. The section keeps the name .idata with the import tables at its
     start: the linker points the image's import directory at the section of that name.
     The loader fills the import address table; the C runtime's tables of initialisers,
     TLS callbacks and terminators follow the program's data, each in name order. */
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(4);
    __data_start__ = .;
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    KEEP (*(.jcr))
    __data_end__ = .;
    . = ALIGN(4);
    ___crt_xc_start__ = .;
    KEEP (*(SORT(.CRT$XC*)))
    ___crt_xc_end__ = .;
    ___crt_xi_start__ = .;
    KEEP (*(SORT(.CRT$XI*)))
    ___crt_xi_end__ = .;
    ___crt_xl_start__ = .;
    KEEP (*(SORT(.CRT$XL*)))
    ___crt_xp_start__ = .;
    KEEP (*(SORT(.CRT$XP*)))
    ___crt_xp_end__ = .;
    ___crt_xt_start__ = .;
    KEEP (*(SORT(.CRT$XT*)))
    ___crt_xt_end__ = .;
    KEEP (*(SORT(.CRT$XD*)))
  }

  .bss BLOCK(__section_alignment__) :
  {
    __bss_start__ = .;
    *(.bss)
    *(COMMON)
    __bss_end__ = .;
  }

  .tls BLOCK(__section_alignment__) :
  {
    ___tls_start__ = .;
    KEEP (*(.tls$AAA))
    KEEP (*(.tls))
    KEEP (*(.tls$))
    KEEP (*(SORT(.tls$*)))
    KEEP (*(.tls$ZZZ))
    ___tls_end__ = .;
  }
  PROVIDE (end = .);
  PROVIDE (_end = .);
  __end__ = .;

  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }

  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }

  /DISCARD/ :
  {
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
  }
}
