/* The empty image set: the payload section holds no image. */
    .section .fwdata, "a"
