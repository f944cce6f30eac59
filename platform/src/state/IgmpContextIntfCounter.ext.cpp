/*
 * Copies received and sent packet counters from one object to another through the individual
 * setters, so observers hear of changes counter by counter.
 */
#include "Bridging/IgmpSnooping/IgmpContextIntfCounter.h"

namespace Bridging::IgmpSnooping {

// Each setter notifies only a counter whose value changes.
void IgmpContextIntfCounter::doCopy(const IgmpContextIntfCounter& other) {
  // The copy is not one atomic step: a reactor running between two setters sees new values above
  // and old ones below. A counter added to the class needs its own line here, or it keeps its old
  // value.
  inPktTooShortIs(other.inPktTooShort());
  inPktBadIgmpChecksumIs(other.inPktBadIgmpChecksum());
  inPktIgmpV1QueryIs(other.inPktIgmpV1Query());
  inPktIgmpV2QueryIs(other.inPktIgmpV2Query());
  inPktIgmpV3QueryIs(other.inPktIgmpV3Query());
  inPktIgmpV1ReportIs(other.inPktIgmpV1Report());
  inPktIgmpV2ReportIs(other.inPktIgmpV2Report());
  inPktIgmpV3ReportIs(other.inPktIgmpV3Report());
  inPktIgmpV2LeaveIs(other.inPktIgmpV2Leave());
  inPktDvmrpIs(other.inPktDvmrp());
  inPktMrdIs(other.inPktMrd());
  inPktIgmpOtherIs(other.inPktIgmpOther());
  inPktBadPimChecksumIs(other.inPktBadPimChecksum());
  inPktPimIs(other.inPktPim());
  inPktNonIpIs(other.inPktNonIp());
  inPktBadIpChecksumIs(other.inPktBadIpChecksum());
  inPktUnknownIs(other.inPktUnknown());
  outPktIgmpQueryIs(other.outPktIgmpQuery());
  outPktIgmpReportIs(other.outPktIgmpReport());
  outPktIgmpLeaveIs(other.outPktIgmpLeave());
  outPktOtherIs(other.outPktOther());
}

}  // namespace Bridging::IgmpSnooping
