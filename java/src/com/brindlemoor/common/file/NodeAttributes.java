package com.brindlemoor.common.file;

/**
 * Owner, group, permission bits and kind of one file-system object, filled by
 * {@link NodeProbeEx#ls}. The setters are called by the native library, so their names and
 * parameter types are fixed.
 */
public class NodeAttributes {
    /** Type code of a directory. */
    public static final int TYPE_DIRECTORY = 16;
    /** Type code of a regular file. */
    public static final int TYPE_REGULAR_FILE = 23;
    /** Type code of anything else: symbolic link, device, FIFO, socket. */
    public static final int TYPE_OTHER = -1;

    private int userId;
    private int groupId;
    private String permissions;
    private int type = TYPE_OTHER;

    /** Owner id with its 32 bits as they are: ids above 2147483647 read negative. */
    public int getUserId() {
        return userId;
    }

    public long getUnsignedUserId() {
        return Integer.toUnsignedLong(userId);
    }

    public void setUserId(int userId) {
        this.userId = userId;
    }

    /** Group id with its 32 bits as they are. */
    public int getGroupId() {
        return groupId;
    }

    public long getUnsignedGroupId() {
        return Integer.toUnsignedLong(groupId);
    }

    public void setGroupId(int groupId) {
        this.groupId = groupId;
    }

    /** Four octal digits, the first being the set-id and sticky digit, e.g. "0755" or "1777". */
    public String getPermissions() {
        return permissions;
    }

    public int getType() {
        return type;
    }

    public void setPermissionsEx(String permissions, int type) {
        this.permissions = permissions;
        this.type = type;
    }

    public boolean isDirectory() {
        return type == TYPE_DIRECTORY;
    }

    public boolean isRegularFile() {
        return type == TYPE_REGULAR_FILE;
    }

    @Override
    public String toString() {
        return "NodeAttributes[uid=" + getUnsignedUserId() + " gid=" + getUnsignedGroupId()
                + " permissions=" + permissions + " type=" + type + "]";
    }
}
