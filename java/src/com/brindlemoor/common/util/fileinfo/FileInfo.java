package com.brindlemoor.common.util.fileinfo;

import com.brindlemoor.common.util.ResourceInfo;

/**
 * The status of one file-system object as the native library reads it without following a
 * symbolic link. The native side fills a new instance through the setters, so their names and
 * parameter types are fixed.
 */
public class FileInfo implements ResourceInfo {
    /** Mask of the type bits within a mode. */
    public static final int TYPE_MASK = 0xF000;
    public static final int TYPE_DIRECTORY = 0x4000;
    public static final int TYPE_REGULAR_FILE = 0x8000;
    public static final int TYPE_SYMBOLIC_LINK = 0xA000;

    private int fileType;
    private short rights;
    private long owner;
    private long group;
    private int linkCount;
    private long aTime;
    private long mTime;
    private long cTime;
    private long size;

    public FileInfo() {}

    /** The type bits in place, as {@code mode & 0xF000}. */
    public int getFileType() {
        return fileType;
    }

    public void setFileType(int fileType) {
        this.fileType = fileType;
    }

    /** Permission digits read as a decimal number: mode 0750 gives 750. */
    public short getRights() {
        return rights;
    }

    public void setRights(short rights) {
        this.rights = rights;
    }

    /** Owner id, unsigned. */
    public long getOwner() {
        return owner;
    }

    public void setOwner(long owner) {
        this.owner = owner;
    }

    /** Group id, unsigned. */
    public long getGroup() {
        return group;
    }

    public void setGroup(long group) {
        this.group = group;
    }

    public int getLinkCount() {
        return linkCount;
    }

    public void setLinkCount(int linkCount) {
        this.linkCount = linkCount;
    }

    /** Last access, in whole seconds expressed as milliseconds since the epoch. */
    public long getATime() {
        return aTime;
    }

    public void setATime(long aTime) {
        this.aTime = aTime;
    }

    @Override
    public long getMTime() {
        return mTime;
    }

    public void setMTime(long mTime) {
        this.mTime = mTime;
    }

    /** Last status change, in whole seconds expressed as milliseconds since the epoch. */
    public long getCTime() {
        return cTime;
    }

    public void setCTime(long cTime) {
        this.cTime = cTime;
    }

    @Override
    public long getSize() {
        return size;
    }

    public void setSize(long size) {
        this.size = size;
    }

    @Override
    public boolean isDirectory() {
        return (fileType & TYPE_MASK) == TYPE_DIRECTORY;
    }

    public boolean isRegularFile() {
        return (fileType & TYPE_MASK) == TYPE_REGULAR_FILE;
    }

    public boolean isSymbolicLink() {
        return (fileType & TYPE_MASK) == TYPE_SYMBOLIC_LINK;
    }

    @Override
    public String toString() {
        return String.format("FileInfo[type=%#x rights=%03d owner=%d group=%d links=%d"
                        + " atime=%d mtime=%d ctime=%d size=%d]",
                fileType, rights, owner, group, linkCount, aTime, mTime, cTime, size);
    }
}
